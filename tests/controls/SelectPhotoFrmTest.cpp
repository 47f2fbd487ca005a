/*
 * Checks the form for choosing a picture from a set kept on a server, from the list file through
 * downloads to rows, selection and the chosen values. Most tests share a fixture whose fetcher
 * answers from a map and records every address asked for, so downloads can be counted without a
 * network. A test fills the map, and the local folder where it matters, before it calls
 * LoadPictureSet, then looks at the rows and files. ParsePictureList is also tested alone, and the
 * last test runs the default fetching against an HTTP server inside this process.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>

#include <map>
#include <thread>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "shell/controls/SelectPhotoFrm.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/VirtualTree.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using testing_support::Gbk;

// Encodes a plain 20 by 20 picture as PNG in memory. Different colours give different bytes and so
// different digests, which is how the tests tell a current copy from a stale one.
std::string PictureBytes(QColor colour) {
  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// toHex gives lower case letters, so lower returns them as they are and the default converts them.
// The list may carry either form.
std::string Md5(const std::string& bytes, bool lower = false) {
  const QByteArray hex = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex();
  return (lower ? hex : hex.toUpper()).toStdString();
}

// One picture as the list names it. Md5 is only what the list claims: nothing here compares it
// with the bytes that are served.
struct TListed {
  std::string Name;
  std::string Caption;  // UTF-8
  std::string Md5;
};

// The captions are converted to GBK to agree with the encoding in the XML header. Texts go in
// without escaping, so a name or caption with an ampersand or angle bracket would break the
// document.
std::string ListXml(const std::vector<TListed>& pictures) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<imglist>\n";
  for (const TListed& p : pictures) {
    xml += "<img><file>" + p.Name + "</file><caption>" + Utf8ToGbk(p.Caption) + "</caption><md5>" + p.Md5 +
           "</md5></img>\n";
  }
  return xml + "</imglist>\n";
}

// Form is declared after App, so it is destroyed before the temporary folder it works in. Nothing
// is loaded by the constructor: a test can still change Server, the local files or the form's
// settings before LoadPictureSet.
class SelectPhotoTest : public ::testing::Test {
 protected:
  SelectPhotoTest() {
    Form.SetName = "user";
    Form.AppFolder = App.Folder().string() + "/";
    Form.PictureBaseUrl = "http://pictures.test/";
    // The address is recorded before the lookup, so failed requests count too. An unknown address
    // or a body larger than maxBytes gives no value; a body of exactly maxBytes is still returned.
    Form.Fetcher = [this](const std::string& url, std::size_t maxBytes) -> std::optional<std::string> {
      Fetched.push_back(url);
      auto it = Server.find(url);
      if (it == Server.end() || it->second.size() > maxBytes) return std::nullopt;
      return it->second;
    };
  }
  // Its last part is the form's SetName, which is also the folder in the server addresses.
  // Changing one means changing the constructor, this path and the addresses below together.
  fs::path SetFolder() const { return App.Folder() / "Data" / "EditorOption" / "user"; }
  void Serve(const std::string& name, const std::string& bytes) { Server["http://pictures.test/user/" + name] = bytes; }
  void List(const std::vector<TListed>& pictures) { Serve("imglist.xml", ListXml(pictures)); }
  // Counts requests, not successes. Fetched is not cleared between loads, so a second
  // LoadPictureSet in one test adds to the number.
  int Downloads(const std::string& name) const {
    return static_cast<int>(std::count(Fetched.begin(), Fetched.end(), "http://pictures.test/user/" + name));
  }
  // Creates the folder itself because it is used before LoadPictureSet has had a chance to do so.
  void PutLocal(const std::string& name, const std::string& bytes) {
    fs::create_directories(SetFolder());
    WriteFileAtomically(SetFolder() / name, bytes);
  }

  testing_support::TTempAppPath App;
  TSelectPhotoForm Form;
  std::map<std::string, std::string> Server;
  std::vector<std::string> Fetched;
};

// StaleCopy has an effect only when LocalCopy is set, since it picks the bytes of the local file.
struct TReuseCase {
  const char* Name;
  bool LocalCopy;
  bool LowerCaseMd5;
  bool StaleCopy;
  int ExpectedDownloads;
};

class SelectPhotoReuseTest : public SelectPhotoTest, public ::testing::WithParamInterface<TReuseCase> {};

// The file must equal the served picture in all four cases, so its content alone cannot show
// whether it was reused. The count of requests does: 0 when the local digest matches in either
// letter case, 1 when the copy is stale or missing.
TEST_P(SelectPhotoReuseTest, OnlyPicturesWhoseMd5DiffersAreDownloaded) {
  const TReuseCase& c = GetParam();
  const std::string picture = PictureBytes(Qt::red);
  Serve("a.png", picture);
  List({{"a.png", "红色", Md5(picture, c.LowerCaseMd5)}});
  if (c.LocalCopy) PutLocal("a.png", c.StaleCopy ? PictureBytes(Qt::blue) : picture);
  Form.LoadPictureSet();
  EXPECT_EQ(Downloads("a.png"), c.ExpectedDownloads);
  ASSERT_EQ(Form.RowCount(), 1);
  EXPECT_EQ(ReadWholeFile(SetFolder() / "a.png"), picture);
  EXPECT_EQ(Form.RowOf(0)->Caption, Gbk("红色"));
  EXPECT_EQ(Form.RowOf(0)->Url, "http://pictures.test/user/a.png");
  // The source picture is 20 by 20, so a size of 38 by 38 shows that small pictures are enlarged
  // for the row.
  EXPECT_EQ(Form.RowOf(0)->Thumbnail->Image.size(), QSize(38, 38));
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectPhotoReuseTest,
                         ::testing::Values(TReuseCase{"SameDigestIsKept", true, false, false, 0},
                                           TReuseCase{"LowerCaseDigestMatches", true, true, false, 0},
                                           TReuseCase{"StaleCopyIsReplaced", true, false, true, 1},
                                           TReuseCase{"MissingCopyIsFetched", false, false, false, 1}),
                         [](const ::testing::TestParamInfo<TReuseCase>& info) { return std::string(info.param.Name); });

// Both entries have a served picture and a right digest, so the empty caption is the only
// difference. The first entry must cause no request at all, not just lack a row.
TEST_F(SelectPhotoTest, EntryWithEmptyCaptionIsSkippedEntirely) {
  const std::string picture = PictureBytes(Qt::red);
  Serve("a.png", picture);
  Serve("b.png", picture);
  List({{"a.png", "", Md5(picture)}, {"b.png", "乙", Md5(picture)}});
  Form.LoadPictureSet();
  EXPECT_EQ(Downloads("a.png"), 0);
  ASSERT_EQ(Form.RowCount(), 1);
  EXPECT_EQ(Form.RowOf(0)->Caption, Gbk("乙"));
}

// Server stays empty, so even the request for the list fails. The load must still create the set
// folder, and OK without a selected row must leave the form open and ChosenFile empty.
TEST_F(SelectPhotoTest, NoNetworkAndNoCopiesShowsNoRowsAndOkDoesNothing) {
  Form.LoadPictureSet();
  EXPECT_EQ(Form.RowCount(), 0);
  Form.show();
  Form.spSkinButton3->click();
  EXPECT_TRUE(Form.isVisible());
  EXPECT_TRUE(Form.ChosenFile.empty());
  EXPECT_TRUE(fs::is_directory(SetFolder()));
}

// The list carries the digest of a red picture while the local copy is blue, so one download is
// tried. When it fails, the old file must stay unchanged on disk and still get its row.
TEST_F(SelectPhotoTest, FailedDownloadShowsTheOldCopy) {
  const std::string old = PictureBytes(Qt::blue);
  PutLocal("a.png", old);
  List({{"a.png", "甲", Md5(PictureBytes(Qt::red))}});  // the server has no a.png
  Form.LoadPictureSet();
  EXPECT_EQ(Downloads("a.png"), 1);
  ASSERT_EQ(Form.RowCount(), 1);
  EXPECT_EQ(ReadWholeFile(SetFolder() / "a.png"), old);
}

TEST_F(SelectPhotoTest, CurrentUrlIsSelectedElseTheFirstRow) {
  const std::string picture = PictureBytes(Qt::red);
  Serve("a.png", picture);
  Serve("b.png", picture);
  List({{"a.png", "甲", Md5(picture)}, {"b.png", "乙", Md5(picture)}});
  Form.CurrentUrl = "http://pictures.test/user/b.png";
  Form.LoadPictureSet();
  EXPECT_EQ(GetNodeData<TPictureRow>(Form.PictureGrid->GetFirstSelected())->Caption, Gbk("乙"));
  // An address that is not in the list. Loading the same form again must drop the earlier
  // selection of the second row and fall back to the first.
  Form.CurrentUrl = "http://elsewhere/x.png";
  Form.LoadPictureSet();
  EXPECT_EQ(GetNodeData<TPictureRow>(Form.PictureGrid->GetFirstSelected())->Caption, Gbk("甲"));
  Form.show();
  Form.spSkinButton3->click();
  EXPECT_EQ(Form.result(), QDialog::Accepted);
  // OK hands back the selected row twice: as the path of the local copy and as the address on the
  // server.
  EXPECT_EQ(Form.ChosenFile, (SetFolder() / "a.png").string());
  EXPECT_EQ(Form.ChosenUrl, "http://pictures.test/user/a.png");
}

// The set folder is Data/EditorOption/user, so two steps up from it would put the file at
// Data/evil.png. The name must be cut to its last part for both the request and the file: the
// picture is served only as user/evil.png and must land in the set folder. The name ".." leaves
// nothing usable and gets no row.
TEST_F(SelectPhotoTest, ServerFileNamesStayInsideTheSetFolder) {
  const std::string picture = PictureBytes(Qt::red);
  Serve("evil.png", picture);
  List({{"../../evil.png", "坏", Md5(picture)}, {"..", "点", Md5(picture)}});
  Form.LoadPictureSet();
  EXPECT_FALSE(fs::exists(App.Folder() / "Data" / "evil.png"));
  EXPECT_TRUE(fs::exists(SetFolder() / "evil.png"));
  EXPECT_EQ(Form.RowCount(), 1);
  for (const auto& entry : fs::directory_iterator(SetFolder())) {
    EXPECT_EQ(entry.path().filename(), "evil.png");  // no temporary left behind
  }
}

// Both digests are right, so a mismatch cannot be why a picture is left out. The first is one byte
// over the limit and must not reach the disk; the second can be fetched but not decoded, so it
// gets no row.
TEST_F(SelectPhotoTest, OversizedPictureAndUndecodableFileAreLeftOut) {
  const std::string huge(kMaxSetPictureBytes + 1, 'x');
  Serve("huge.png", huge);
  Serve("junk.png", "not a picture");
  List({{"huge.png", "大", Md5(huge)}, {"junk.png", "坏", Md5("not a picture")}});
  Form.LoadPictureSet();
  EXPECT_FALSE(fs::exists(SetFolder() / "huge.png"));
  EXPECT_EQ(Form.RowCount(), 0);
}

// Lists five pictures more than the cap, each valid and served, so the cap alone can explain the
// missing rows.
TEST_F(SelectPhotoTest, LongListIsCutAtTheCap) {
  const std::string picture = PictureBytes(Qt::red);
  std::vector<TListed> listed;
  for (std::size_t i = 0; i < kMaxPictureSetEntries + 5; ++i) {
    const std::string name = std::to_string(i) + ".png";
    Serve(name, picture);
    listed.push_back({name, "图", Md5(picture)});
  }
  List(listed);
  Form.LoadPictureSet();
  EXPECT_EQ(Form.RowCount(), static_cast<int>(kMaxPictureSetEntries));
}

struct TWidthCase {
  const char* Name;
  int Preview;
  int Width;
  bool PanelShown;
};

class SelectPhotoWidthTest : public SelectPhotoTest, public ::testing::WithParamInterface<TWidthCase> {};

// PreviewSize is set before show, and the width follows from it: 270 without the panel, 385 with a
// panel of 118. The height is 364 in both cases.
TEST_P(SelectPhotoWidthTest, PreviewSizeSetsTheWidth) {
  Form.PreviewSize = GetParam().Preview;
  Form.show();
  EXPECT_EQ(Form.height(), 364);
  EXPECT_EQ(Form.width(), GetParam().Width);
  EXPECT_EQ(Form.PicturePanel->isVisible(), GetParam().PanelShown);
  if (GetParam().PanelShown) {
    EXPECT_EQ(Form.PicturePanel->size(), QSize(GetParam().Preview, GetParam().Preview));
    // QRect::right() is the last column inside the rectangle, so adding 1 gives the first column
    // after it. The remaining 11 is the gap between the two panels.
    EXPECT_EQ(Form.ViewPanel->geometry().right() + 1 + 11, Form.PicturePanel->x());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectPhotoWidthTest,
                         ::testing::Values(TWidthCase{"Preview40HasNone", 40, 270, false},
                                           TWidthCase{"Preview118", 118, 385, true}),
                         [](const ::testing::TestParamInfo<TWidthCase>& info) { return std::string(info.param.Name); });

// The button is checked straight after each call, so the messages must have taken effect by the
// time SendMessage returns.
TEST_F(SelectPhotoTest, LostLoginDisablesOkUntilTheLoginIsBack) {
  SendMessage(Form.Handle(), UM_DISABLEFORM, 0, 0);
  EXPECT_FALSE(Form.spSkinButton3->isEnabled());
  SendMessage(Form.Handle(), UM_ENABLEFORM, 0, 0);
  EXPECT_TRUE(Form.spSkinButton3->isEnabled());
}

struct TParseCase {
  const char* Name;
  std::string Xml;
  std::size_t Entries;
};

class PictureListParseTest : public ::testing::TestWithParam<TParseCase> {};

// The texts are taken by their position in the entry and not by element name: a, b and c work here
// just as file, caption and md5 do in ListXml. Each of the first three must have text, and a
// fourth is ignored.
TEST_P(PictureListParseTest, KeepsPicturesWithAllThreeTexts) {
  EXPECT_EQ(ParsePictureList(GetParam().Xml).size(), GetParam().Entries);
}

// In the entity case the caption consists of the external entity alone. Were it expanded, the
// caption would have text and the entry would count; 0 shows that it was not.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureListParseTest,
    ::testing::Values(
        TParseCase{"ThreeFields", "<l><p><a>x.jpg</a><b>c</b><c>ab</c></p></l>", 1},
        TParseCase{"TwoFields", "<l><p><a>x.jpg</a><b>c</b></p></l>", 0},
        TParseCase{"ExtraFieldsIgnored", "<l><p><a>x.jpg</a><b>c</b><c>ab</c><d>zz</d></p></l>", 1},
        TParseCase{"EmptyMd5", "<l><p><a>x.jpg</a><b>c</b><c></c></p></l>", 0},
        TParseCase{"NoExternalEntities",
                   "<!DOCTYPE l [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><l><p><a>x</a><b>&e;</b><c>ab</c></p></l>",
                   0}),
    [](const ::testing::TestParamInfo<TParseCase>& info) { return std::string(info.param.Name); });

// The parser brings digests to upper case, the form Md5 gives by default, so a comparison need not
// care how the list writes them.
TEST(PictureListParse, Gb2312DocumentGivesGbkTextsAndUpperCaseDigests) {
  const std::vector<TPictureListEntry> entries =
      ParsePictureList(ListXml({{"a.jpg", "默认头像", "abcdef0123456789abcdef0123456789"}}));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Caption, Gbk("默认头像"));
  EXPECT_EQ(entries[0].Md5, "ABCDEF0123456789ABCDEF0123456789");
}

TEST(PictureListParse, BrokenDocumentNamesTheList) {
  try {
    ParsePictureList("<l><p>");
    // FAIL returns from the test and throws nothing, so it cannot end up in the catch below.
    FAIL() << "no error";
  } catch (const EFormatError& error) {
    EXPECT_NE(std::string(error.what()).find("imglist.xml"), std::string::npos);
  }
}

// Fetcher is left unset here, so the form uses its default way of fetching. The handlers hold
// picture by reference, so it has to live until the server thread has been joined.
TEST(PictureSetFetch, DefaultFetchReadsThePictureServerOverHttp) {
  httplib::Server server;
  const std::string picture = PictureBytes(Qt::green);
  server.Get("/user/imglist.xml", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(ListXml({{"g.png", "绿", Md5(picture)}}), "text/xml");
  });
  server.Get("/user/g.png",
             [&](const httplib::Request&, httplib::Response& response) { response.set_content(picture, "image/png"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until the server is stopped, so it needs a thread of its own. The
  // port is already bound, but the test still waits for is_running before it sends requests.
  std::thread serving([&] { server.listen_after_bind(); });
  ASSERT_TRUE(testing_support::WaitUntil([&] { return server.is_running(); }));
  testing_support::TTempAppPath app;
  {
    TSelectPhotoForm form;
    form.SetName = "user";
    form.AppFolder = app.Folder().string() + "/";
    form.PictureBaseUrl = "http://127.0.0.1:" + std::to_string(port) + "/";
    form.LoadPictureSet();
    EXPECT_EQ(form.RowCount(), 1);
    // An address the server does not know gives no value, and neither does a picture larger than
    // the limit passed in: a PNG is always longer than 10 bytes.
    EXPECT_FALSE(FetchPictureSetFile(form.PictureBaseUrl + "user/missing.png", 1000).has_value());
    EXPECT_FALSE(FetchPictureSetFile(form.PictureBaseUrl + "user/g.png", 10).has_value());
  }
  // stop makes listen_after_bind return; without it the join would wait for ever.
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace yoxa
