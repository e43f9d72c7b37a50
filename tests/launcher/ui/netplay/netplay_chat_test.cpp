// The chat panel of the netplay browser with the fake provider: which lines
// show, sending a line with emoji, failures, and the emoji and flag helpers
// under it.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/ui/shell/emoji_sprites.h"
#include "launcher/ui/netplay/netplay_chat.h"
#include "launcher/ui/shell/emoji_display.h"
#include "tests/launcher/ui/netplay/netplay_pages_fixture.h"

namespace {

// The display form of sprite n (a private-use code point from U+F0000).
std::string sprite(unsigned n) {
  const uint32_t cp = kEmojiSpriteBase + n;
  std::string s;
  s += (char)(0xF0 | (cp >> 18));
  s += (char)(0x80 | ((cp >> 12) & 0x3F));
  s += (char)(0x80 | ((cp >> 6) & 0x3F));
  s += (char)(0x80 | (cp & 0x3F));
  return s;
}

std::string displayed(const std::string& text) {
  char out[1024];
  emoji_display(text.c_str(), out, sizeof out);
  return out;
}

class Chat : public NetplayPagesTest {
 protected:
  void SetUp() override {
    NetplayPagesTest::SetUp();
    strcpy(settings.netplay_name, "Ash");
    saved_sprites = g_emoji_sprites;
    g_emoji_sprites.clear();
    for (const char* e : {"😀", "👍🏽"}) {
      EmojiSprite s{};
      s.text = e;
      s.code_point = kEmojiSpriteBase + (uint32_t)g_emoji_sprites.size();
      g_emoji_sprites.push_back(s);
    }
  }
  void TearDown() override {
    g_emoji_sprites = saved_sprites;
    NetplayPagesTest::TearDown();
  }
  void OpenServerChat() {
    fake.connected = 1;
    EnterBrowser(2);
    Step();
  }
  std::vector<EmojiSprite> saved_sprites;
};

}  // namespace

TEST_F(Chat, RestoringTurnsSpritesBackIntoTheirEmoji) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"hi " + sprite(0), "hi 😀"},
      {sprite(1) + "!" + sprite(0), "👍🏽!😀"},
      {"past the list " + sprite(2), "past the list " + sprite(2)},
      {"plain é ✓ 🐦 text", "plain é ✓ 🐦 text"},
      {"cut \xF3\xB0", "cut \xF3\xB0"},  // a lead byte without its tail stays as it is
  };
  for (const Case& c : cases) {
    char out[1024];
    emoji_restore(c.in.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), c.out) << c.in;
  }
  // The output ends before a piece that does not fit.
  const std::string full(1020, 'a');
  char out[1024];
  emoji_restore((full + sprite(1)).c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), full);
  emoji_restore((full + "abc" + "d").c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), full + "abc");
}

TEST_F(Chat, OnlyLinesOfIgnoredSendersAreLeftOut) {
  recomp_moderation_set("acct-rude", "Rude", 1);
  RecompLauncherCNetplayChatMessage own = FakeNetplay::Chat("Ash", "mine", "m1", "acct-rude");
  own.own = 1;
  RecompLauncherCNetplayChatMessage notice = FakeNetplay::Chat("", "Server restarts soon", "m2", "acct-rude");
  notice.system = 1;
  EXPECT_TRUE(np_chat_line_shown(own));  // never tested for own lines
  EXPECT_TRUE(np_chat_line_shown(notice));
  EXPECT_FALSE(np_chat_line_shown(FakeNetplay::Chat("Rude", "hey", "m3", "acct-rude")));
  EXPECT_TRUE(np_chat_line_shown(FakeNetplay::Chat("Birch", "hey", "m4", "acct-birch")));
  EXPECT_TRUE(np_chat_line_shown(FakeNetplay::Chat("", "signed out", "m5", "")));

  fake.server_chat = {own, notice, FakeNetplay::Chat("Rude", "go away", "m3", "acct-rude", 3),
                      FakeNetplay::Chat("", "who am I", "m5", "", 4)};
  OpenServerChat();
  EXPECT_TRUE(ui.HasText("SERVER CHAT"));
  EXPECT_TRUE(ui.HasText("mine"));
  EXPECT_TRUE(ui.HasText("Server restarts soon"));
  EXPECT_EQ(std::count(ui.Texts().begin(), ui.Texts().end(), "?"), 1);  // a line without a sender
  EXPECT_FALSE(ui.HasText("go away"));
  EXPECT_EQ(np().server_chat.last_seen, 4u);  // the log followed its last line

  fake.server_chat.clear();
  Step();
  EXPECT_TRUE(ui.HasText("Everyone online for this game sees this — no history, only what is said while you are "
                         "here."));
  fake.connected = 0;
  Step();
  EXPECT_FALSE(ui.HasText("SERVER CHAT"));  // no chat while disconnected
}

// A provider may fill the key and id fields to their last byte: each is
// read at its own width, so an ignored sender stays ignored and the text
// after the key is not taken for part of it.
TEST_F(Chat, KeysFilledToTheirWidthAreReadAtThatWidth) {
  const std::string key(sizeof(RecompLauncherCNetplayChatMessage::sender_key) - 1, 'k');
  recomp_moderation_set(key.c_str(), "Rude", 1);
  RecompLauncherCNetplayChatMessage full = FakeNetplay::Chat("Rude", "go away", "", "", 2);
  memset(full.message_id, 'm', sizeof full.message_id);
  memset(full.sender_key, 'k', sizeof full.sender_key);
  fake.server_chat = {FakeNetplay::Chat("Birch", "hello", "m1", "acct-birch", 1), full};
  OpenServerChat();
  EXPECT_TRUE(ui.HasText("hello"));
  EXPECT_FALSE(ui.HasText("go away"));
}

// A player types a line with emoji and sends it with Enter.
TEST_F(Chat, ALineWithEmojiGoesOutAsEmojiText) {
  OpenServerChat();
  ASSERT_NE(ui.Find("##chat_edit"), nullptr);
  ASSERT_TRUE(Type("##chat_edit", "  Nice run 😀 "));
  EXPECT_EQ(std::string(np().server_chat.input), displayed("  Nice run 😀 "));  // shown as sprites while typing
  PressEnter();
  ASSERT_EQ(fake.server_chat_sent.size(), 1u);
  EXPECT_EQ(fake.server_chat_sent[0], "Nice run 😀");
  EXPECT_STREQ(np().server_chat.input, "");
  Step();
  EXPECT_EQ(ImGui::GetActiveID(), ui.Find("##chat_edit")->id);  // the field keeps the keyboard for the next line

  // A pasted sprite goes out as the emoji it stands for.
  ASSERT_TRUE(Type("##chat_edit", "GG " + sprite(1)));
  ASSERT_TRUE(ClickLast("Send"));
  ASSERT_EQ(fake.server_chat_sent.size(), 2u);
  EXPECT_EQ(fake.server_chat_sent[1], "GG 👍🏽");
}

TEST_F(Chat, AFailedSendKeepsTheTextAndSaysWhy) {
  OpenServerChat();
  fake.chat_send_result = 1;
  ASSERT_TRUE(Type("##chat_edit", "hello"));
  PressEnter();
  EXPECT_EQ(fake.server_chat_sent.size(), 1u);
  EXPECT_STREQ(np().server_chat.input, "hello");
  EXPECT_STREQ(np().status, "Server chat is not available right now.");

  // Spaces alone are not sent and leave the field empty.
  ASSERT_TRUE(Type("##chat_edit", "    "));
  ASSERT_TRUE(ClickLast("Send"));
  EXPECT_EQ(fake.server_chat_sent.size(), 1u);
  EXPECT_STREQ(np().server_chat.input, "");
}

TEST_F(Chat, CountryCodesOfTwoLettersAreFlags) {
  const NpFlag upper = np_country_flag("GB"), lower = np_country_flag("gb");
  EXPECT_NE(upper.kind, kNpFlagNone);
  EXPECT_EQ(upper.kind, lower.kind);
  EXPECT_STREQ(upper.text, lower.text);
  EXPECT_STREQ(upper.letters, "GB");
  if (upper.kind == kNpFlagEmoji)
    EXPECT_STREQ(upper.text, "🇬🇧");
  else
    EXPECT_STREQ(upper.text, "[GB]");
  for (const char* code : {"g1", "G", "", "1A", "é!"}) EXPECT_EQ(np_country_flag(code).kind, kNpFlagNone) << code;
  EXPECT_EQ(np_country_flag(nullptr).kind, kNpFlagNone);
  EXPECT_STREQ(np_country_flag("deu").letters, "DE");  // the first two letters count
}
