/*
 * Pins how upstream error text is sorted into moderation, quota, key and rate-limit failures. A
 * match wraps the original text between a Chinese heading and a piece of advice, and text that
 * matches no rule comes back unchanged. The rules are tried in that order and the first match
 * wins.
 */
#include "generation/provider_errors.h"

#include <gtest/gtest.h>

namespace generation {
namespace {

// Each advice text starts with its own newline, so an expected value is simply heading, original
// text and advice joined.
const std::string kModeration =
    "\n（这不是余额/额度问题，且审核失败不计费）常见原因：参考图或提示词涉及人物、品牌或受保护内容。建议：改用 Nano "
    "Banana 系列或 "
    "GPT Image 系列；或更换参考图、简化提示词后重试。";
const std::string kQuota = "\n请到 API易 控制台充值，或在「设置-密钥」更换可用 Token 后重试。";
const std::string kKey = "\n请在「设置-密钥」确认 Key 正确并已保存。";
const std::string kRate = "\n请稍等几秒再试。";

TEST(ClassifyProviderError, FirstMatchingRuleWithTheOriginalText) {
  struct Case {
    const char* name;
    std::string text;
    std::string classified;
  };
  // "quota moderation" meets two rules and is reported as moderation. "invalid" needs a companion
  // such as token or authorization, so "invalid request 429" passes the key rule and ends as a
  // rate limit. Matching uses a lower-cased form while the output keeps the original: the Kelvin
  // sign becomes a plain k and matches, but the dotted capital İ becomes i plus a combining dot,
  // so "invalid" is not found.
  const std::vector<Case> cases = {
      {"moderation", "Request blocked by Moderation",
       "内容被上游安全审核拦截：Request blocked by Moderation" + kModeration},
      {"safety filter", "SAFETY FILTER hit", "内容被上游安全审核拦截：SAFETY FILTER hit" + kModeration},
      {"protected content", "protected content detected",
       "内容被上游安全审核拦截：protected content detected" + kModeration},
      {"moderation before quota", "quota moderation", "内容被上游安全审核拦截：quota moderation" + kModeration},
      {"Insufficient Quota keeps its capitals", "Insufficient Quota", "账户额度/余额不足：Insufficient Quota" + kQuota},
      {"quota before rate limit", "quota and rate limit", "账户额度/余额不足：quota and rate limit" + kQuota},
      {"balance", "low Balance", "账户额度/余额不足：low Balance" + kQuota},
      {"Chinese balance", "账户余额不足", "账户额度/余额不足：账户余额不足" + kQuota},
      {"not enough", "Not Enough credit", "账户额度/余额不足：Not Enough credit" + kQuota},
      {"Invalid API key", "Invalid API key", "API Key 无效或无权限：Invalid API key" + kKey},
      {"invalid token", "token is INVALID", "API Key 无效或无权限：token is INVALID" + kKey},
      {"invalid authorization", "invalid Authorization header",
       "API Key 无效或无权限：invalid Authorization header" + kKey},
      {"invalid request alone is unchanged", "invalid request", "invalid request"},
      {"invalid request with 429", "invalid request 429", "请求过于频繁：invalid request 429" + kRate},
      {"api key missing without invalid", "api key missing", "api key missing"},
      {"rate limit", "Rate Limit reached", "请求过于频繁：Rate Limit reached" + kRate},
      {"too many", "Too Many Requests", "请求过于频繁：Too Many Requests" + kRate},
      {"429 inside a word", "code1429x", "请求过于频繁：code1429x" + kRate},
      {"full Unicode lower-casing", "İNVALİD TOKEN", "İNVALİD TOKEN"},
      {"Kelvin sign lower-cases to k", "invalid api \u212Aey", "API Key 无效或无权限：invalid api \u212Aey" + kKey},
      {"nothing matches", "upstream timeout", "upstream timeout"},
      {"braces pass through", "{} {0} {:x}", "{} {0} {:x}"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_provider_error(c.text), c.classified) << c.name;
}

TEST(ClassifyProviderError, ModerationWordsInAnyCase) {
  EXPECT_TRUE(is_moderation_refusal("Blocked by MODERATION"));
  EXPECT_TRUE(is_moderation_refusal("Safety Filter"));
  // The phrase is matched with its space, so a hyphen in its place defeats it.
  EXPECT_FALSE(is_moderation_refusal("safety-filter"));
  EXPECT_FALSE(is_moderation_refusal(""));
}

}  // namespace
}  // namespace generation
