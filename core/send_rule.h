// The send rule: what a delivery presses after the paste. Mv.ini and the program state keep
// it as a number (SendRule); any value outside the table acts as paste only. The one table
// below drives both the keys a delivery presses and the settings window's two boxes.
#pragma once

#include <cstdint>

namespace mv {

enum class SendRule : int32_t { kPasteOnly = 0, kEnter = 1, kCtrlEnter = 2 };

struct SendRuleKeys {
  SendRule rule;
  uint8_t keys[2];  // virtual keys pressed in order after the paste; 0 for none
};

inline constexpr SendRuleKeys kSendRuleKeys[] = {
    {SendRule::kEnter, {0x0D, 0}},         // Enter
    {SendRule::kCtrlEnter, {0x11, 0x0D}},  // Ctrl+Enter
};

// The rule a stored number stands for.
constexpr SendRule SendRuleOf(int32_t value) {
  for (const SendRuleKeys& row : kSendRuleKeys) {
    if (static_cast<int32_t>(row.rule) == value) return row.rule;
  }
  return SendRule::kPasteOnly;
}

// The row of a rule; null for paste only.
constexpr const SendRuleKeys* SendRuleRow(SendRule rule) {
  for (const SendRuleKeys& row : kSendRuleKeys) {
    if (row.rule == rule) return &row;
  }
  return nullptr;
}

}  // namespace mv
