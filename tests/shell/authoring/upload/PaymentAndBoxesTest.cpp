// The payment for more space, the details dialog and the progress box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWebEngineView>

#include "platform/IniFile.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/MessageBoxService.h"
#include "service/transport/InfoChangeStream.h"
#include "shell/authoring/payment/PaymentUnit.h"
#include "shell/authoring/upload/ShowUploadHintUnit.h"
#include "shell/authoring/upload/UpLoadConfirmFrm.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinForm.h"
#include "tests/TestSupport.h"
#include "tests/shell/PageTestHarness.h"
#include "tests/web/WebTestSupport.h"

namespace yoxa::test {
namespace {

// Tests the payment for more space, the dialog for a song's details and the box shown during a
// transfer. This fixture records fee pages instead of opening them and answers the session's boxes
// from a preset value; one test removes the recorder to see the real window. The edition and the
// payment mark are globals, so they are put back after each test. The long timer interval keeps a
// payment running until a test shortens it. The dialog tests read category lists from scratch
// files, and the box test shares a transfer state with its form.
class PaymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SavedEdition = EditionConfig;
    PaymentInProgress = false;
    Timer.setInterval(600'000);
    // The payment runs on the fixture's own timer, so a test can see whether it is active and
    // change its interval.
    Settings.Timer = &Timer;
    Settings.FeeHost = "http://fee.example";
    // OpenAnswer is read at the time of the call, so a test can set it to false just before
    // StartPayment to make the opener fail.
    Settings.OpenFeePage = [this](const std::string& url) {
      Opened.push_back(url);
      return OpenAnswer;
    };
    Answer(true);
  }
  void TearDown() override {
    EditionConfig = SavedEdition;
    PaymentInProgress = false;
  }
  void StartPayment() { TPayment::StartPayment(Harness.Services.Session, Settings); }
  // The user's answer to the session's yes/no box.
  void Answer(bool yes) { Harness.BoxAnswer = yes ? kMessageBoxYes : kMessageBoxNo; }
  // Takes in notices as well as questions, so an empty answer proves that no box came up at all.
  std::vector<std::string> Asked() const {
    std::vector<std::string> texts;
    for (const TRecordedBox& box : Harness.Boxes) texts.push_back(box.Text);
    return texts;
  }
  TPageTestHarness Harness{OfflineUser()};
  TApKind SavedEdition;
  QTimer Timer;
  TPaymentSettings Settings;
  std::vector<std::string> Opened;
  bool OpenAnswer = true;
};

TEST_F(PaymentTest, EditionsGiveTheirKindAndFeePage) {
  // The names are matched by case: "lowmere" is no partner edition. The page follows from the
  // kind, and kind 3 has a payment but no page.
  const std::tuple<const char*, int32_t, std::string> cases[] = {
      {"YoXa", 0, ""},
      {"Osprey", 0, ""},
      {"Pendry", 0, ""},
      {"Lowmere", 1, "http://fee.example/fee/fee_Kelvane.php?userid=10001"},
      {"Kestrel", 2, "http://fee.example/fee/fee_login_kestrel.php?userid=10001"},
      {"Marlin", 3, ""},
      {"lowmere", 0, ""},
  };
  for (const auto& [edition, kind, page] : cases) {
    EXPECT_EQ(TPayment::PartnerEditionKind(edition), kind) << edition;
    EXPECT_EQ(TPayment::FeePageUrl(kind, "http://fee.example", "10001"), page) << edition;
  }
}

TEST_F(PaymentTest, ASecondPaymentAsksAndNoKeepsTheFirstRunning) {
  EditionConfig.ApKind = "Lowmere";
  StartPayment();
  EXPECT_TRUE(PaymentInProgress);
  EXPECT_TRUE(Timer.isActive());
  EXPECT_TRUE(Asked().empty());
  Answer(false);
  StartPayment();
  EXPECT_EQ(Asked(), std::vector<std::string>{kPaymentRunningQuestion});
  // After No the page count stays at one and the first payment keeps its mark; after Yes a second
  // page opens.
  EXPECT_EQ(Opened.size(), 1u);
  EXPECT_TRUE(PaymentInProgress);
  Answer(true);
  StartPayment();
  EXPECT_EQ(Opened.size(), 2u);
  EXPECT_TRUE(Timer.isActive());
  // The tick (the ten minutes, shortened) ends the payment silently.
  Timer.setInterval(1);
  EXPECT_TRUE(WaitUntil([] { return !PaymentInProgress; }));
  EXPECT_FALSE(Timer.isActive());
  // These two are the questions of the second and third start, so the tick added no box.
  EXPECT_EQ(Asked().size(), 2u);
}

TEST_F(PaymentTest, MarlinPaysWithoutAPageAndAFailedOpenerClearsTheMark) {
  EditionConfig.ApKind = "Marlin";
  StartPayment();
  EXPECT_TRUE(PaymentInProgress);
  EXPECT_TRUE(Timer.isActive());
  EXPECT_TRUE(Opened.empty());
  // Cleared by hand, as the next start would otherwise ask about the payment still running.
  PaymentInProgress = false;
  EditionConfig.ApKind = "Kestrel";
  OpenAnswer = false;
  try {
    StartPayment();
    ADD_FAILURE() << "no error";
  } catch (const EYoxaError& error) {
    EXPECT_EQ(GbkToUtf8(error.what()), kPaymentFailedText);
  }
  // A mark left behind would make the next try ask about a payment that never began.
  EXPECT_FALSE(PaymentInProgress);
}

TEST_F(PaymentTest, TheFeePageOpensInTheClientsWindowWithTheUserId) {
  EditionConfig.ApKind = "Lowmere";
  auto& standin = webtest::TWebEnvironment::Get().Standin();
  Settings.FeeHost = standin.BaseUrl("partners");
  // Without an opener the payment shows the page in a window of the program.
  Settings.OpenFeePage = nullptr;
  StartPayment();
  QWidget* window = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    // The payment hands out no window, so it is looked up by object name among the top-level
    // widgets.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "FeePageWindow" && top->isVisible()) window = top;
    }
    return window != nullptr;
  }));
  // The page loads asynchronously, so the visible window alone does not prove the request; the
  // server's log does.
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& request : standin.Log().ForServer("partners")) {
          if (request.Path == "/fee/fee_Kelvane.php" && request.Query == "userid=10001") return true;
        }
        return false;
      },
      webtest::kLoadLimitMs));
  window->close();
}

// The details dialog.

std::filesystem::path WriteCategories(const std::filesystem::path& file, const std::vector<std::string>& lists) {
  TIniFile ini(file);
  // The order matches the indexes of TUploadCategories. With fewer lists than sections, the later
  // sections are left out of the file.
  const char* sections[] = {"range", "holiday", "scene", "source"};
  for (std::size_t i = 0; i < lists.size(); ++i) {
    TInfoChangeStream stream;
    // A list is GBK text with "@" between its items, encoded before it is written.
    stream.Convert(Utf8ToGbk(lists[i]), nullptr, TInfoChangeStream::kEncode, 77);
    ini.WriteBinary(sections[i], "content", stream.Buffer());
  }
  return file;
}

TEST(UploadCategories, TheBuildsListsAndBrokenOnesRead) {
  const TUploadCategories built = ReadUploadCategories(std::filesystem::path(YOXA_BINARY_DIR) / "stage/bin/data.ini");
  ASSERT_EQ(built[0].size(), 5u);
  EXPECT_EQ(GbkToUtf8(built[0][0]), "内地");
  EXPECT_FALSE(built[1].empty());
  EXPECT_FALSE(built[2].empty());
  EXPECT_EQ(GbkToUtf8(built[3][1]), "翻唱");
  TTempFolder temp;
  EXPECT_EQ(ReadUploadCategories(temp / "missing.ini")[0].size(), 0u);
  const auto file = WriteCategories(temp / "data.ini", {"甲@乙"});
  // Spoils one section to show that it reads as an empty list while "range" keeps its two items.
  // "source" was not written and is empty too.
  TIniFile(file).WriteString("holiday", "content", "not hex");
  const TUploadCategories read = ReadUploadCategories(file);
  EXPECT_EQ(read[0].size(), 2u);
  EXPECT_TRUE(read[1].empty());
  EXPECT_TRUE(read[3].empty());
}

class ConfirmFormTest : public ::testing::Test {
 protected:
  TPageTestHarness Harness{OfflineUser()};
  TTempFolder Temp;
};

// sendEvent calls the widget directly, so its reaction is complete on return without the event
// loop.
void PressEnter(QWidget* widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

TEST_F(ConfirmFormTest, ANameAndASingerAreNeededThreeEntersConfirm) {
  TUpLoadConfirmForm form(Harness.Services.Session, nullptr,
                          WriteCategories(Temp / "data.ini", {"a@b@c", "h", "s1@s2", "o"}));
  TSongInfo song;
  song.Name = "n";
  // The last valid index of the three items in "a@b@c".
  song.Range = 2;
  song.Scene = 9;  // outside its list: the first item
  form.SetSong(song);
  EXPECT_EQ(form.cbRange->currentIndex(), 2);
  EXPECT_EQ(form.cbScene->currentIndex(), 0);
  form.show();
  // OK with the singer empty keeps the dialog open and says so in the
  // session's box.
  form.OkButtonClick();
  ASSERT_EQ(Harness.Boxes.size(), 1u);
  EXPECT_EQ(Harness.Boxes[0].Text, kIncompleteInfoText);
  EXPECT_EQ(Harness.Boxes[0].Flags, kMessageBoxInformation);
  EXPECT_TRUE(form.isVisible());
  form.SongNameEdit->setFocus();
  form.SongNameEdit->setText("Name");
  PressEnter(form.SongNameEdit);
  form.SingerEdit->setText(QString::fromUtf8("歌手"));
  PressEnter(form.SingerEdit);
  // The third Enter confirms although this field is empty: just the name and the singer are
  // required.
  PressEnter(form.SpecialEdit);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  form.cbSource->setCurrentIndex(0);
  TSongInfo taken;
  form.TakeInto(taken);
  EXPECT_EQ(taken.Name, "Name");
  // Text leaves the dialog in GBK, while the edit fields hold Unicode.
  EXPECT_EQ(taken.Singer, Utf8ToGbk("歌手"));
  EXPECT_EQ(taken.Album, "");
  EXPECT_EQ(taken.Range, 2);
}

TEST_F(ConfirmFormTest, EmptyListsSendTheFirstIndex) {
  TUpLoadConfirmForm form(Harness.Services.Session, nullptr, Temp / "missing.ini");
  EXPECT_EQ(form.cbRange->count(), 0);
  TSongInfo song;
  // A combo box without items has the current index -1. TakeInto must turn that into 0 and replace
  // the 5 set here.
  song.Range = song.Holiday = song.Scene = song.Source = 5;
  form.TakeInto(song);
  EXPECT_EQ(song.Range, 0);
  EXPECT_EQ(song.Holiday, 0);
  EXPECT_EQ(song.Scene, 0);
  EXPECT_EQ(song.Source, 0);
}

TEST_F(ConfirmFormTest, TheButtonsShowWholeInsideTheDialog) {
  TUpLoadConfirmForm form(Harness.Services.Session, nullptr, Temp / "missing.ini");
  form.show();
  ASSERT_TRUE(WaitUntil([&] { return form.isVisible(); }));
  const QWidget* client = form.spDynamicSkinForm1->ClientArea();
  for (const TspSkinButton* button : {form.OkButton, form.CancelButton}) {
    SCOPED_TRACE(button->text().toStdString());
    EXPECT_TRUE(client->rect().contains(button->geometry())) << "button cut off by the dialog's edge";
    // The client area could itself reach past the form, so the button is also checked in the
    // form's coordinates.
    EXPECT_TRUE(form.rect().contains(QRect(button->mapTo(&form, QPoint(0, 0)), button->size())));
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width());
  }
}

TEST(UploadHintForm, OnlyThePageClosesItAndAStopSetsTheFlag) {
  // The page's transfer and the box share this state; a click on Stop reaches the transfer through
  // its flag.
  auto transfer = std::make_shared<TUploadTransferState>();
  TUploadHintForm box(TPageSession(), transfer);
  box.show();
  ASSERT_TRUE(WaitUntil([&] { return box.isVisible(); }));
  QCloseEvent close;
  QApplication::sendEvent(&box, &close);  // Alt+F4 and the close box send this
  // Qt creates a close event as accepted, so false means that the box refused it.
  EXPECT_FALSE(close.isAccepted());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&box, &escape);
  EXPECT_TRUE(box.isVisible());
  box.WorkBegin(1000);
  box.Work(250);
  EXPECT_EQ(box.UploadProgressGauge->value(), 250);
  EXPECT_EQ(box.UploadProgressGauge->maximum(), 1000);
  box.StopUploadButton->click();
  EXPECT_TRUE(transfer->Stop);
  EXPECT_TRUE(box.StoppedByUser());
  // A disabled box takes no second click while the transfer winds down.
  EXPECT_FALSE(box.isEnabled());
  box.CloseByPage();
  EXPECT_FALSE(box.isVisible());
}

}  // namespace
}  // namespace yoxa::test
