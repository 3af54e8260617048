/*
 * Sorts a provider's raw error text into advice by keyword search. Both functions lower-case their
 * input first, and they share one moderation word list, so a text that counts as a refusal also
 * gets the moderation advice.
 */
#include "generation/provider_errors.h"

#include <array>
#include <initializer_list>
#include <vector>

#include <fmt/format.h>

#include "core/text.h"
#include "generation/forms.h"

namespace generation {
namespace {

struct Rule {
  std::vector<std::string_view> any;       // one of these
  // "invalid size" lacks a word from this second list and stays unmatched, while "Invalid token"
  // passes both.
  std::vector<std::string_view> also_any;  // and, when not empty, one of these
  std::string_view first_line;
  std::string_view second_line;
};

const std::vector<std::string_view> kModerationWords = {"moderation", "safety filter", "protected content"};

// Order decides ties: "invalid token, quota exceeded" gets the quota advice because that rule is
// tried earlier.
const std::array<Rule, 4> kRules = {{
    {kModerationWords,
     {},
     "内容被上游安全审核拦截：{}",
     "（这不是余额/额度问题，且审核失败不计费）常见原因：参考图或提示词涉及人物、品牌或受保护内容。建议：改用 Nano "
     "Banana 系列或 GPT Image 系列；或更换参考图、简化提示词后重试。"},
    {{"insufficient", "quota", "balance", "余额", "not enough"},
     {},
     "账户额度/余额不足：{}",
     "请到 API易 控制台充值，或在「设置-密钥」更换可用 Token 后重试。"},
    {{"invalid"},
     {"api key", "token", "authoriz"},
     "API Key 无效或无权限：{}",
     "请在「设置-密钥」确认 Key 正确并已保存。"},
    {{"rate limit", "too many", "429"}, {}, "请求过于频繁：{}", "请稍等几秒再试。"},
}};

}  // namespace

bool is_moderation_refusal(std::string_view text) {
  return contains_any(core::to_lower_unicode(text), kModerationWords);
}

std::string classify_provider_error(std::string_view text) {
  const std::string lower = core::to_lower_unicode(text);
  for (const Rule& rule : kRules) {
    if (contains_any(lower, rule.any) && (rule.also_any.empty() || contains_any(lower, rule.also_any))) {
      // The original text, not the lowered copy, fills the placeholder; braces inside it are not
      // parsed as a format.
      return fmt::format(fmt::runtime(rule.first_line), text) + "\n" + std::string(rule.second_line);
    }
  }
  return std::string(text);
}

}  // namespace generation
