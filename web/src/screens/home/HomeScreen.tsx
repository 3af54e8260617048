import { useEffect, useState } from 'react';
import { native } from '../../native/commands';
import type { HistoryEntry } from '../../native/types';
import { thumbSrc } from '../../lib/images';
import { navigate, store, useApp } from '../../store';
import { Icon } from '../../ui/Icon';
import { LOGO } from '../../ui/logo.generated';

export function HomeScreen() {
  const maskedKey = useApp((s) => s.maskedKey);
  const version = useApp((s) => s.historyVersion);
  const [recent, setRecent] = useState<HistoryEntry[]>([]);
  useEffect(() => {
    native.historyRecent({ limit: 12 }).then(setRecent, () => setRecent([]));
  }, [version]);
  return (
    <div className="screen welcome">
      <section className="welcome-hero">
        <img
          className="welcome-logo"
          src={LOGO.home.src}
          srcSet={LOGO.home.srcSet}
          width={LOGO.home.size}
          height={LOGO.home.size}
          alt=""
        />
        <div>
          <h1>欢迎使用 Quillaro Studio</h1>
          <p className="muted">用文字生成图片，或以参考图为基础改图。所有作品自动保存在本机的历史记录中。</p>
        </div>
      </section>
      {!maskedKey && (
        <section className="card notice" role="note">
          <Icon name="key" />
          <div>
            <strong>还没有设置 API Key</strong>
            <p className="muted">生成图片前，请先在设置中填写图像服务的 API Key 和接口地址。</p>
          </div>
          <button type="button" className="btn primary" onClick={() => navigate('settings')}>
            去设置
          </button>
        </section>
      )}
      <section className="welcome-actions">
        <button type="button" className="card action-card" onClick={() => navigate('generate')}>
          <Icon name="spark" size={24} />
          <strong>开始创作</strong>
          <span className="muted">输入提示词，选择模型与画幅</span>
        </button>
        <button type="button" className="card action-card" onClick={() => navigate('generate')}>
          <Icon name="image" size={24} />
          <strong>参考图改图</strong>
          <span className="muted">拖入、粘贴或选择图片，支持 HEIC 照片</span>
        </button>
        <button type="button" className="card action-card" onClick={() => navigate('history')}>
          <Icon name="history" size={24} />
          <strong>浏览历史</strong>
          <span className="muted">按会话查看、下载与整理作品</span>
        </button>
      </section>
      <section>
        <h2 className="section-title">最近作品</h2>
        {recent.length === 0 ? (
          <p className="muted empty">还没有作品。生成的图片会出现在这里。</p>
        ) : (
          <div className="recent-strip">
            {recent.map((e) => (
              <button
                type="button"
                key={`${e.feature}/${e.id}`}
                className="thumb"
                title={e.prompt}
                onClick={() => store.set({ route: 'history', historyFocus: { feature: e.feature, id: e.id } })}
              >
                <img src={thumbSrc(e.thumbBase64)} alt={e.prompt} loading="lazy" />
              </button>
            ))}
          </div>
        )}
      </section>
    </div>
  );
}
