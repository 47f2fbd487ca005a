#pragma once
// The upload page "影音上传": a registered user uploads own songs within the
// service's quota (a dropped WAV, MP3 or Ogg file is confirmed, converted,
// sent to the media server on the upload thread TPutData and registered),
// edits and deletes them, and in the partner editions pays for more space.
// Its rows are the user's uploaded songs, which the program editor and the
// my-music page read through IUploadPage.
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "shell/authoring/payment/PaymentUnit.h"
#include "shell/authoring/upload/ShowUploadHintUnit.h"
#include "shell/authoring/upload/UploadFolderTree.h"
#include "shell/authoring/upload/WavMp3ConvertUnit.h"
#include "shell/mediaupload/MediaUpload.h"
#include "shell/pages/BasicFormUnit.h"
#include "shell/pages/PageServices.h"

class QFileSystemModel;
class QLabel;
class QTreeView;
class QScrollBar;

namespace yoxa {

class TCustomCommAgent;
class TUpLoadConfirmForm;
class TVirtualTree;
struct TVirtualNode;
enum class TReadErrorChoice;

inline constexpr const char* kUploadPageCaption = "影音上传";
inline constexpr int kUploadRowHeight = 21;
// Timer2 of the page: the completion runs this long after the transfer ends.
inline constexpr int kUploadCompletionDelayMs = 1000;

inline constexpr const char* kUploadLoadingText = "正在获取上传歌曲信息";
inline constexpr const char* kNoSpacePayQuestion = "剩余空间不足，需要交费才能上传更多歌曲，\n\r现在就交费吗？";
inline constexpr const char* kNoSpaceText = "剩余空间不足，不能上传这首歌曲！";
inline constexpr const char* kTooManyFilesText = "您只能上传9999个文件，请先删除其中一些文件再上传！";
inline constexpr const char* kReadFileFailedText = "读取文件出错！";
inline constexpr const char* kPreparingText = "正在准备上传，请稍候...";
inline constexpr const char* kUploadErrorText = "上传文件出错！";
inline constexpr const char* kUploadFailedText = "上传失败，可能服务器忙，请稍后再试！";
inline constexpr const char* kUpdateFailedText = "向服务器提交歌曲信息出错，请检查网络状态！";
inline constexpr const char* kSongInUseText = "您的节目 %s 已经使用此上传歌曲，请先在节目中删除此歌曲";
inline constexpr const char* kDeleteQuestion = "你确认要删除歌曲吗？";
inline constexpr const char* kDeleteFailedText = "删除文件失败，请检查网络是否正常！";
inline constexpr const char* kDeleteErrorText = "删除文件出错！";

// What the page waits for and talks to; the system's values and the client's
// own collaborators by default, shorter waits and recorders in tests. The
// request agent, the user, the install folder, the settings store and the
// message boxes are the session's (TPageServices).
struct TUploadPageSettings {
  // The media server (empty host: FtpHost); the agent and the user are the session's.
  TMediaUploadSettings Media;
  // The encoder; empty: the session's install folder + kEncoderFile.
  TConvertSettings Convert;
  int CompletionDelayMs = kUploadCompletionDelayMs;
  int HintIntervalMs = 1000;
  // The default folder and the home of the folder tree's top nodes; empty:
  // the user's home.
  std::filesystem::path HomeFolder;
  // The folder tree's top nodes; empty: UserFolderRoots of HomeFolder.
  std::vector<TFolderRoot> FolderRoots;
  // The details dialog before an upload; empty: ConfirmUploadInfo.
  std::function<bool(TSongInfo& song)> Confirm;
  // The details dialog of the edit action, filled; true for OK. Empty: shown modally.
  std::function<bool(TUpLoadConfirmForm& form)> EditDialog;
  // The progress box, shown while the transfer runs; returns when the page
  // closes it. Empty: shown modally.
  std::function<void(TUploadHintForm& box)> ShowProgress;
  // The payment (Timer: the services' PaymentTimer when null).
  TPaymentSettings Payment;
};

class TUploadMusicFileForm;

// The upload thread: one FTP transfer of its own copy of the song, whose
// result it hands to the page on the UI thread.
class TPutData final : public TThread {
 public:
  TPutData(TUploadMusicFileForm& page, TSongInfo song, TMediaUploadSettings media,
           std::shared_ptr<TUploadTransferState> transfer, QPointer<TUploadHintForm> box);
  ~TPutData() override;

 protected:
  void Execute() override;

 private:
  QPointer<TUploadMusicFileForm> Page_;
  TSongInfo Song_;
  TMediaUploadSettings Media_;
  std::shared_ptr<TUploadTransferState> Transfer_;
  QPointer<TUploadHintForm> Box_;
};

class TUploadMusicFileForm final : public TBasicForm, public IUploadPage {
 public:
  TUploadMusicFileForm(IPageHost& host, const TPageServices& services, QWidget* parent = nullptr,
                       TUploadPageSettings settings = {});
  ~TUploadMusicFileForm() override;

  void LoggedIn() override;
  void LoggedOut() override;

  // IUploadPage
  std::vector<TSongInfo> UploadedSongs() const override;
  void LoadUploadedSongs() override { LoggedIn(); }
  bool UploadedSongsLoaded() const override { return Loaded; }

  static std::string UploadDirOf(const std::string& id);
  std::string NewUploadSongId() const;
  int64_t UsedUploadSpaceKB() const;
  int64_t FreeUploadSpaceKB() const;
  void ShowSpaceInfo();
  void PadUploadRows();

  // Every row's record, filler rows included, in grid order.
  std::vector<TSongInfo> Rows() const;

  // The drop of a file of the file list on the grid (a call from code acts
  // as the user's drop): prepare, transfer with the progress box, register.
  void UploadFile(const std::filesystem::path& file);
  bool PrepareUpload(TSongInfo& song, const std::filesystem::path& file);
  // The transfer of the upload thread: the song's local file (FileUrl) to
  // its place on the media server; touches nothing of the page.
  static bool DoUpload(const TSongInfo& song, const TMediaTransferEvents& events, const TMediaUploadSettings& media);
  // The row actions of the grid on row index (columns 5, 6, 7).
  void PlayRow(int row);
  void EditRow(int row);
  void DeleteRow(int row);

  bool RegisterSongOnServer(const TSongInfo& song);
  bool UpdateSongOnServer(const TSongInfo& song);
  bool DeleteSongOnServer(const std::string& songId);
  std::string FindProgramUsingSong(const std::string& songId);
  bool DeleteFtpFile(const std::string& songId, const std::string& address);
  void AddOrReplaceRow(const TSongInfo& song);
  // No filler row stays selected or focused (after a row was removed).
  void DeselectFillerRows();

  // Page state.
  bool Loading = false;
  bool Loaded = false;
  int DotCounter = 0;
  // True while a preparation, a transfer or a blocking request runs: no
  // second drop, no row action.
  bool Busy = false;

  QTreeView* DirTreeView = nullptr;
  QTreeView* FileListView = nullptr;
  TVirtualTree* MySongLibGrid = nullptr;
  QScrollBar* MySongLibGridVScrollBar = nullptr;
  QLabel* InfoLabel = nullptr;
  QWidget* WaitPanel = nullptr;
  QLabel* MsgLabel = nullptr;
  QLabel* DotLabel = nullptr;
  QTimer* HintTimer = nullptr;
  QTimer* Timer2 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TPutData;
  // The session's agent; throws EYoxaError when the session has none.
  TCustomCommAgent& Agent() const;
  // The session's user id (empty without a user).
  std::string UserId() const;
  // The media server settings with the session's agent and user.
  TMediaUploadSettings MediaSettings() const;
  void Notice(const char* utf8);
  void NoticeText(const std::string& gbk);
  bool Ask(const char* utf8);
  // The MP3 reader's box for a file it cannot read: Cancel, Retry or Ignore.
  TReadErrorChoice AskReadAgain(const std::string& text);
  void ShowUploadedSongs();
  void UploadListReady();
  void TransferEnded(TSongInfo song, bool succeeded);
  void UploadCompleted();
  void ShowFolder(const QString& folder);
  void GridMouseUp(const QPoint& position);
  void GridMouseMove(const QPoint& position);
  TVirtualNode* RowNode(int row) const;
  void RemoveWorkFolder();
  void ShowWaitPanel(bool show);

  TPageServices Services_;
  TUploadPageSettings Settings_;
  TUploadFolderTree* DirModel_ = nullptr;
  TUploadFileList* FileModel_ = nullptr;
  std::shared_ptr<TSongInfoList> Fetched_;
  std::optional<TSongInfo> Completion_;
  bool CompletionSucceeded_ = false;
  std::unique_ptr<TPutData> Transfer_;
  std::shared_ptr<TUploadTransferState> TransferState_;
  QPointer<TUploadHintForm> ProgressBox_;
  std::filesystem::path WorkFolder_;
  std::function<void()> LeftPanelLayout_;
  // The page's jobs that are still queued check this before they touch it.
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
};

// Puts the page into its slot (7).
void RegisterUploadMusicFilePage();

}  // namespace yoxa
