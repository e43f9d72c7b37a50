// Automatch from the online browser's footer with the fake provider: the
// button's label, state and explanation, joining a queue (directly or through
// the queue picker), and the "Match found" dialog once per offer.
#include <gtest/gtest.h>

#include <string>

#include "launcher/ui/netplay/netplay_automatch.h"
#include "launcher/ui/shell/emoji_display.h"
#include "tests/launcher/ui/netplay/netplay_pages_fixture.h"

namespace {

// Runs an expected text through emoji_display, so a label written here with a plain emoji is
// compared in the same form as the button's own label. The 80-byte buffer is ample for the short
// labels in these tests.
std::string displayed(const std::string& text) {
  char out[80];
  emoji_display(text.c_str(), out, sizeof out);
  return out;
}

class Automatch : public NetplayPagesTest {
 protected:
  // With an empty name the browser would prompt for one on its own, and that dialog would come
  // between the test and the footer.
  void SetUp() override {
    NetplayPagesTest::SetUp();
    strcpy(settings.netplay_name, "Ash");
  }
  // The connection is up before the browser is entered. List mode 2 is the online list; the footer
  // of the LAN list (mode 1) has no automatch button to test.
  void OpenOnline() {
    fake.connected = 1;
    EnterBrowser(2);
    Step();
  }
  // The empty defaults matter: a queue with no description or release, or even no label, is a
  // valid one that the picker must cope with.
  static RecompLauncherCNetplayAutomatchQueue Queue(const char* id, const char* label, const char* description = "",
                                                    const char* release = "") {
    RecompLauncherCNetplayAutomatchQueue q{};
    FakeNetplay::Put(q.id, id);
    FakeNetplay::Put(q.label, label);
    FakeNetplay::Put(q.description, description);
    FakeNetplay::Put(q.release, release);
    return q;
  }
};

}  // namespace

TEST_F(Automatch, TheButtonFollowsTheQueue) {
  OpenOnline();
  struct Case {
    bool slot;
    int available, state, seconds, waiting;
    std::string label;
    bool enabled;
    const char* tooltip;
  } cases[] = {
      {false, 0, 0, 0, 0, "⚡ Automatch", false, "This build has no automatch support yet"},
      {true, 0, 0, 0, 0, "⚡ Automatch", false, "This lobby server does not offer automatch"},
      {true, 1, 0, 0, 0, "⚡ Automatch", true, "Queue for a match against anyone else waiting"},
      {true, 1, 1, 125, 3, "⚡ Queued 2:05", true, "Others are waiting in this queue - click to leave"},
      {true, 1, 1, 59, 0, "⚡ Queued 0:59", true, "Nobody else is waiting yet - click to leave"},
      {true, 1, 2, 0, 0, "⚡ Automatch", false, "Answer the match offer to continue"},
      {true, 1, 3, 0, 0, "⚡ Automatch", false, "Answer the match offer to continue"},
  };
  for (const Case& c : cases) {
    // A null slot means the provider was built without automatch, which is not the same as a slot
    // that answers 0, so the two get different tooltips. The slot is taken afresh from the fake
    // for each case, or the null of the first case would stay for the rest.
    table.automatch_available = c.slot ? fake.Table().automatch_available : nullptr;
    fake.automatch_available = c.available;
    fake.automatch_state = c.state;
    // The wait is shown as minutes and two-digit seconds: 125 is 2 * 60 + 5 and reads 2:05, while
    // 59 reads 0:59.
    fake.automatch_queue_seconds = c.seconds;
    fake.automatch_waiting_count = c.waiting;
    const NpAutomatchButton b = np_automatch_button(m());
    EXPECT_EQ(std::string(b.label), displayed(c.label)) << c.tooltip;
    EXPECT_EQ(b.enabled, c.enabled) << c.tooltip;
    EXPECT_STREQ(b.tooltip, c.tooltip);
    // Only state 1 counts as queued. In states 2 and 3 an offer is open, so the button goes back
    // to its plain label and is disabled until the offer is settled.
    EXPECT_EQ(b.queued, c.state == 1);
  }
}

TEST_F(Automatch, PressingJoinsTheDefaultQueueOrLeaves) {
  OpenOnline();
  fake.automatch_available = 1;
  // With a single queue there is nothing to choose, so the press joins at once with an empty id
  // and the picker stays closed.
  fake.queues = {Queue("casual", "Casual")};
  np_automatch_press(m(), np_automatch_button(m()));
  EXPECT_EQ(fake.automatch_queue_joined, "");  // one queue: the server's default
  EXPECT_FALSE(np().queue_picker_modal);
  EXPECT_EQ(fake.automatch_state, 1);

  // The button is built again for each press because the press acts on what it reports: after the
  // join it says queued, so the same call now leaves.
  np_automatch_press(m(), np_automatch_button(m()));
  EXPECT_TRUE(fake.Called("automatch_leave"));
  EXPECT_EQ(fake.automatch_state, 0);

  // Any non-zero result is tried here as a refusal: the provider's message goes to the status
  // line, a fixed text stands in when that message is empty, and a later success clears the line.
  fake.automatch_join_result = 2;
  fake.automatch_message = "On cooldown for 30 s";
  np_automatch_join(m(), "");
  EXPECT_STREQ(np().status, "On cooldown for 30 s");
  fake.automatch_message = "";
  np_automatch_join(m(), "");
  EXPECT_STREQ(np().status, "Could not join the automatch queue.");
  fake.automatch_join_result = 0;
  np_automatch_join(m(), "");
  EXPECT_STREQ(np().status, "");

  // A disabled button does nothing, even when clicked.
  fake.automatch_state = 0;
  fake.automatch_available = 0;
  // This frame redraws the button as disabled before the click. The calls are cleared after it,
  // since the join and leave above would otherwise be counted.
  Step();
  fake.calls.clear();
  ASSERT_TRUE(Click("##np_automatch"));
  EXPECT_FALSE(fake.Called("automatch_join"));
  EXPECT_FALSE(fake.Called("automatch_leave"));
}

// A player picks a queue, waits, gets an offer, accepts it and sees the
// dialog follow the offer.
TEST_F(Automatch, QueueingThroughThePickerAndAnsweringTheOffer) {
  fake.automatch_available = 1;
  // Two queues make the press open the picker. The second has only an id and a release, so its
  // button must fall back to the text "ranked".
  fake.queues = {Queue("casual", "Casual", "Best of three"), Queue("ranked", "", "", "1.2")};
  OpenOnline();
  ASSERT_TRUE(Click("##np_automatch"));
  EXPECT_TRUE(np().queue_picker_modal);
  Step();
  ASSERT_TRUE(DialogOpen("Automatch"));
  EXPECT_TRUE(ui.HasText("Best of three"));
  EXPECT_TRUE(ui.HasText("Release 1.2"));
  ASSERT_NE(ui.FindKind("ranked", "button"), nullptr);  // a queue without a label shows its id
  // Set before the choice, so that the first frame after joining already has a count to show.
  fake.automatch_queue_seconds = 65;
  fake.automatch_waiting_count = 2;
  ASSERT_TRUE(ClickLast("ranked"));
  EXPECT_EQ(fake.automatch_queue_joined, "ranked");
  EXPECT_FALSE(np().queue_picker_modal);
  Step();
  EXPECT_FALSE(DialogOpen("Automatch"));
  EXPECT_TRUE(ui.HasText("2 waiting"));

  // The server pairs us.
  fake.automatch_state = 2;
  // Result 1 says that the match details are filled in. The same offer with result 0, further
  // down, has to do without them.
  fake.automatch_match_result = 1;
  FakeNetplay::Put(fake.automatch_match.opponent, "Birch");
  FakeNetplay::Put(fake.automatch_match.handle, "birch");
  FakeNetplay::Put(fake.automatch_match.queue, "Ranked");
  fake.automatch_match.latency_ms = 35;
  fake.automatch_match.seconds_left = 6;
  Step();
  Step();
  ASSERT_TRUE(DialogOpen("Match found"));
  for (const char* text : {"Birch", "@birch", "Queue: Ranked", "Estimated latency: ~35 ms", "Auto-declines in 6s",
                           "Declining or letting this lapse puts you on a short queue cooldown."})
    EXPECT_TRUE(ui.HasText(text)) << text;
  // The warning begins at five seconds: 6 is still calm and 5 is not. The offer is read directly,
  // so no frame is needed between the two values.
  EXPECT_FALSE(np_automatch_offer(m()).countdown_warn);
  fake.automatch_match.seconds_left = 5;
  EXPECT_TRUE(np_automatch_offer(m()).countdown_warn);
  EXPECT_TRUE(Last("##np_automatch")->disabled);

  ASSERT_TRUE(ClickLast("Accept"));
  // Answers are recorded in order, 1 for accept and 0 for decline, which is why the list ends as
  // 1, 0.
  EXPECT_EQ(fake.automatch_answers, std::vector<int>{1});
  // The test plays the server: state 3 means that we accepted and the other player has not
  // answered. The dialog stays open and only its text changes.
  fake.automatch_state = 3;
  Step();
  EXPECT_TRUE(DialogOpen("Match found"));
  EXPECT_TRUE(ui.HasText("Waiting for Birch to accept..."));

  fake.automatch_state = 1;  // the other player declined: back in the queue
  Step();
  Step();
  EXPECT_FALSE(DialogOpen("Match found"));
  fake.automatch_state = 2;
  // Going from state 1 back to 2 is a new offer, so the dialog opens again. Without match details
  // it shows a general text instead of a name.
  fake.automatch_match_result = 0;
  Step();
  Step();
  EXPECT_TRUE(DialogOpen("Match found"));
  EXPECT_TRUE(ui.HasText("An opponent is ready."));
  ASSERT_TRUE(ClickLast("Decline"));
  EXPECT_EQ(fake.automatch_answers, (std::vector<int>{1, 0}));
}

TEST_F(Automatch, TheOfferOpensOncePerOffer) {
  OpenOnline();
  bool opened = false;
  fake.automatch_state = 2;
  // The return value says whether an offer is pending, while the flag is true only on the call
  // that first sees it. No frame is drawn after the state changes, so these direct calls are the
  // first to see the offer.
  EXPECT_TRUE(np_automatch_offer_follow(m(), &opened));
  EXPECT_TRUE(opened);
  for (int frame = 0; frame < 3; frame++) {
    EXPECT_TRUE(np_automatch_offer_follow(m(), &opened));
    EXPECT_FALSE(opened);
  }
  // Accepting moves the same offer from state 2 to 3, which must not count as a new one.
  fake.automatch_state = 3;
  EXPECT_TRUE(np_automatch_offer_follow(m(), &opened));
  EXPECT_FALSE(opened);
  // A state without an offer arms the flag again, so the next offer is reported as opened.
  fake.automatch_state = 0;
  EXPECT_FALSE(np_automatch_offer_follow(m(), &opened));
  fake.automatch_state = 2;
  EXPECT_TRUE(np_automatch_offer_follow(m(), &opened));
  EXPECT_TRUE(opened);
}

TEST_F(Automatch, APickerWithoutQueuesSaysSo) {
  fake.automatch_available = 1;
  OpenOnline();
  // The flag is set by hand, so the dialog is tested whatever a press would do with an empty queue
  // list.
  np().queue_picker_modal = true;
  Step();
  Step();
  EXPECT_TRUE(ui.HasText("This server has no automatch queues."));
  ASSERT_TRUE(ClickLast("Cancel"));
  EXPECT_FALSE(np().queue_picker_modal);
}
