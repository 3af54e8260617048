import { useState } from 'react';

const TABS = [
  { id: 'about', label: '关于' },
  { id: 'help', label: '使用帮助' },
  { id: 'legal', label: '法律与许可' },
] as const;

function About() {
  return (
    <div className="about">
      <img className="about-logo" src="/logo-about.png" alt="Quillaro Studio 标志" />
      <div>
        <h1>Quillaro Studio</h1>
        <p className="muted">版本 1.0.0</p>
        <p>基于托管图像模型的桌面创作工具：文字生成图片、参考图改图，作品自动保存在本机。</p>
        <p className="muted small">界面字体：Geist、Noto Sans SC；HEIC 照片解码：libheif。</p>
      </div>
    </div>
  );
}

function Help() {
  return (
    <div className="prose">
      <h3>开始之前</h3>
      <p>在「设置 → 图像服务」中填写 API Key 与接口地址。密钥只保存在本机并加密存放。</p>
      <h3>生成与改图</h3>
      <ul>
        <li>在「生成与改图」中输入提示词，选择模型、画幅比例与清晰度，点击「生成」或按 Ctrl+Enter。</li>
        <li>拖入、粘贴（Ctrl+V）或点击选择参考图即可改图；iPhone 拍摄的 HEIC 照片会在本机自动转换。</li>
        <li>生成期间可以继续浏览历史、修改设置，或同时开始新的任务；点击任务卡片上的「取消」可停止等待。</li>
        <li>失败的任务会显示服务返回的完整原因，可直接「重试」。</li>
      </ul>
      <h3>历史记录</h3>
      <ul>
        <li>每张生成的图片都会自动保存，并按会话分组。</li>
        <li>单击查看详情，双击查看大图；右键可另存、移动到其他分类或删除；按住 Ctrl 单击可多选后批量下载。</li>
        <li>历史目录可在「设置 → 存储」中更换，已有作品会复制到新目录。</li>
      </ul>
      <h3>快捷键</h3>
      <ul>
        <li>Ctrl+Enter：生成</li>
        <li>Esc：关闭大图或对话框；←/→：切换大图</li>
      </ul>
    </div>
  );
}

function Legal() {
  return (
    <div className="prose">
      <h3>使用须知</h3>
      <p>
        生成内容由第三方图像服务产生。请遵守所用服务的条款及适用法律，不要生成侵犯他人权利或违法的内容。按量计费的服务在取消等待后仍可能计费。
      </p>
      <h3>隐私</h3>
      <p>提示词与参考图只发送到你在设置中填写的接口地址；作品与设置保存在本机，程序不收集使用数据。</p>
      <h3>第三方组件</h3>
      <ul>
        <li>
          libheif（libheif-js 1.23.5）— GNU LGPL 第 3
          版。随程序附带的许可与说明：/vendor/libheif/COPYING、COPYING.LESSER、NOTICE.txt、UPSTREAM-README.md。该库作为独立模块加载，可替换。
        </li>
        <li>Noto Sans SC — SIL Open Font License 1.1（/fonts/noto-sans-sc/LICENSE.txt）。</li>
        <li>Geist、Geist Mono — SIL Open Font License 1.1（/fonts/geist/LICENSE.txt）。</li>
        <li>Inter — SIL Open Font License 1.1（/fonts/Inter-LICENSE.txt）。</li>
        <li>React — MIT 许可。</li>
      </ul>
    </div>
  );
}

export function AboutScreen() {
  const [tab, setTab] = useState<(typeof TABS)[number]['id']>('about');
  return (
    <div className="screen about-screen">
      <div className="segmented" role="tablist" aria-label="关于">
        {TABS.map((t) => (
          <button
            type="button"
            key={t.id}
            role="tab"
            aria-selected={tab === t.id}
            className={tab === t.id ? 'active' : ''}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <section className="card" role="tabpanel">
        {tab === 'about' ? <About /> : tab === 'help' ? <Help /> : <Legal />}
      </section>
    </div>
  );
}
