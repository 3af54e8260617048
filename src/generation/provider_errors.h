// The Chinese texts of every generation failure, and the keyword classifier that
// turns a provider's own error text into advice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace generation {

// Full Unicode lower-casing, then the first rule that matches: moderation, quota,
// invalid key, rate limit; otherwise the text unchanged.
std::string classify_provider_error(std::string_view text);

// Whether a provider's error text speaks of content moderation (any case).
bool is_moderation_refusal(std::string_view text);

namespace texts {
inline constexpr std::string_view kCancelled = "已取消等待（若服务端已开始生成，本次可能仍会计费）";
inline constexpr std::string_view kGeminiTimeout =
    "请求超时（300s）。注意：APIYI 为同步计费，超时断开可能仍已扣费，请勿立刻重试；可先到控制台日志确认是否已出图。";
inline constexpr std::string_view kOpenAiTimeout =
    "请求超时（OpenAI 图像接口较慢，可稍后重试；若服务端已出图可能仍计费）。";
inline constexpr std::string_view kNetwork = "网络错误: {}";
inline constexpr std::string_view kStatus401 = "鉴权失败（401）：API Key 无效或格式不对，请检查设置";
inline constexpr std::string_view kStatus402 = "余额不足（402）：请到 APIYI 控制台充值";
inline constexpr std::string_view kStatus403 = "无权限（403）：Token 权限或分组配置可能有问题";
inline constexpr std::string_view kStatus429 = "触发限流（429）：客户端已自动重试，请稍等";
inline constexpr std::string_view kUpstream = "上游错误（{}）：{}";
inline constexpr std::string_view kRequestFailed = "请求失败（{}）：{}";
inline constexpr std::string_view kEmptyReply =
    "网关返回空响应（HTTP 200 但没有内容）。这是 APIYI/上游的传输层瞬时异常，不是内容违规（违规会返回带说明的 "
    "JSON）。请点「重试一次」再试；若控制台日志显示本次已扣费却未出图，可联系 APIYI 客服包补。";
inline constexpr std::string_view kGeminiInvalidJson =
    "响应不是合法 JSON（{}），可能响应被截断。请点「重试一次」再试；原始内容前 300 字: {}";
inline constexpr std::string_view kInvalidJson = "响应不是合法 JSON（{}）：{}";
inline constexpr std::string_view kNoImage =
    "模型未返回图片（finishReason={}）。大概率被内容安全策略拦截；注意：拦截响应通常仍会计费。建议调整提示词。";
inline constexpr std::string_view kNoFinishReason = "无";
inline constexpr std::string_view kNoB64Json = "OpenAI 图像接口未返回 b64_json";
inline constexpr std::string_view kStillRefused = "{}；提高安全容忍度后仍被拦截：{}";
inline constexpr std::string_view kTooManyReferences = "{}（当前 {} 张，上限 {} 张）";
inline constexpr std::string_view kKontextLimit =
    "该模型（FLUX Kontext）只支持 1 张参考图，请减少参考图或改用 FLUX.2 / Nano Banana / GPT Image 系列";
inline constexpr std::string_view kReferenceLimit = "参考图数量超出该模型上限，请减少参考图或改用其它模型";
inline constexpr std::string_view kNoImageUrl = "FLUX 未返回图片链接（data[0].url）";
inline constexpr std::string_view kDownloadFailed = "下载 FLUX 出图失败: {}";
inline constexpr std::string_view kDownloadStatus = "下载 FLUX 出图失败：HTTP {}";
inline constexpr std::string_view kDownloadUnreadable = "读取 FLUX 出图失败: {}";
// A reply larger than the memory the program could get for it.
inline constexpr std::string_view kOutOfMemory =
    "内存不足，无法读取生成结果：回复过大或系统可用内存不够。请关闭其他程序后重试；注意：服务端可能已出图并计费。";
// The description inside kDownloadFailed when the download carried no bytes.
inline constexpr std::string_view kEmptyDownload = "空响应（HTTP {}）";
}  // namespace texts

}  // namespace generation
