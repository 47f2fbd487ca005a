#pragma once
// TProgramEditForm: the program editor page ("节目编辑器"), where a registered
// user edits and publishes his programs: the list of his programs, the
// program's id, name, keywords, description, statistics and pictures, and
// its song list in an owner-drawn grid (ProgramSongList.cpp). The decisions
// live in ProgramEditRules and ProgramPublishing; the page applies them.
#include <QPoint>
#include <QString>

#include <functional>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "service/PublicUnit.h"
#include "shell/authoring/payment/PaymentUnit.h"
#include "shell/authoring/programedit/ProgramEditRules.h"
#include "shell/authoring/programedit/ProgramPublishing.h"
#include "shell/pages/BasicFormUnit.h"
#include "shell/pages/PageInterfaces.h"
#include "shell/pages/PageServices.h"

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QTextEdit;
class QTimer;
class QWidget;

namespace yoxa {

class TExecuteComFunction;
class TVirtualTree;
struct TVirtualNode;
struct TCellPaintInfo;
class TspSkinButton;
class TspSkinScrollBar;
class TPaintBox;

// What the page waits and asks for, the product's values by default. The
// request agent, the user, his stores and the message boxes are the session's
// (TPageServices).
struct TProgramEditSettings {
  int32_t PicturePollInterval = 2000;
  int32_t HintInterval = 1000;
  // The song-list file to import and the name to export to; empty: cancelled.
  // Null: the file dialogs.
  std::function<std::string()> ChooseImportFile;
  std::function<std::string()> ChooseExportFile;
  // The picker and the picture dialog, shown modally (null: the real ones).
  std::function<void(int32_t startTab)> RunSongPicker;
  std::function<void()> RunPictureDialog;
  // The payment for more programs (Timer: the services' PaymentTimer when null).
  TPaymentSettings Payment;
};

// A row of the program tree.
struct TProgramRow {
  std::string ProgramId;
  std::string Name;
  TOwnedPicture BigPicture;
  TOwnedPicture SmallPicture;
  bool PicturesRequested = false;
};

class TProgramEditForm final : public TBasicForm, public IProgramEditorPage, private IProgramPublishHost {
 public:
  static constexpr int kBigIconSide = 88;
  static constexpr int kSmallIconSide = 45;

  TProgramEditForm(IPageHost& host, const TPageServices& services, QWidget* parent = nullptr,
                   TProgramEditSettings settings = {});
  ~TProgramEditForm() override;

  // The page's hooks.
  void LoggedIn() override;
  void LoggedOut() override;
  bool Activate() override;
  void GoToStep(const TStepValues& values, uint8_t mode) override;
  void ShowProgramInEditor(const std::string& programId) override;

  // The program list.
  void ShowProgramList();
  void ProgramListReady();
  void ProgramTreeChange(bool withSender);
  void ShowProgramDetails(const TOwnProgram& program);
  void ShowProgramPictures(TVirtualNode* row);
  void ClearEditor();
  void StartNewProgram();
  void SendOutProgramInfoButtonClick();
  void SetupPictureButtonClick();
  // The picture dialog's result: both addresses, and the local files shown
  // for the addresses that are given.
  void TakePictures(const std::string& bigUrl, const std::string& bigFile, const std::string& smallUrl,
                    const std::string& smallFile);
  void SetEditorGuideBar();
  void UpdateScrollButtons();
  TVirtualNode* FindProgramRow(const std::string& programId) const;
  bool ListLoading = false;
  bool ListLoaded = false;
  std::string BigPictureUrl;
  std::string SmallPictureUrl;
  std::string JingleUrl;
  std::unique_ptr<TExecuteComFunction> PictureJobs;

  // The program's song list (ProgramSongList.cpp).
  bool AddSongRow(const std::string& id);
  void LoadSongList(const std::string& list);
  void RefreshProgramSongList();
  void LoadWorkingSongList();
  void SaveWorkingSongList();
  void PadSongRows();
  void SwapSongRows(TVirtualNode* a, TVirtualNode* b);
  std::vector<std::string> SongIds() const;
  // Real rows in grid order.
  std::vector<TSongInfo*> SongRows() const;
  int32_t SongCountTag() const { return SongTag_; }
  void AddSongClick(int32_t startTab);
  // The song picker on this program's list, shown modally (AddSongUnit.cpp).
  void RunAddSongForm(int32_t startTab);
  void DeleteFocusedSong();
  void DeleteSelectedSongs();
  void SelectAllSongs();
  void MoveSelectedUp();
  void MoveSelectedDown();
  void MoveSelectedToFirst();
  void MoveSelectedToLast();
  void ShuffleSongs();
  void AddSelectedToCollection();
  void TryPlayProgram();
  void ImportSongList();
  void ExportSongList();
  // Releases a row drag at that point (grid viewport coordinates).
  void FinishRowDrag(const QPoint& release, Qt::MouseButton button);
  void RebuildSongMenu();

  // Controls (the page's form names).
  TVirtualTree* ProgramTree = nullptr;
  TPaintBox* TreeHeadPaintBox = nullptr;
  TspSkinButton* AddNewProgramButton = nullptr;
  TspSkinButton* UpButton = nullptr;
  TspSkinButton* DownButton = nullptr;
  QWidget* Programpanel = nullptr;
  QLineEdit* edtProgrammerID = nullptr;
  QLineEdit* ProgramNameEdit = nullptr;
  std::array<QLineEdit*, kKeywordCount> KeywordEdits{};
  QTextEdit* ProgramInfoMemo = nullptr;
  QLabel* LitenTimeLabel = nullptr;
  QLabel* LitenCountLabel = nullptr;
  QLabel* TopLabel = nullptr;
  QLabel* WeekTopLabel = nullptr;
  QLabel* PlaceChgLabel = nullptr;
  QLabel* UpdateTimeLabel = nullptr;
  QLabel* BigIconImage = nullptr;
  QLabel* SmallIconImage = nullptr;
  TspSkinButton* SetupPictureButton = nullptr;
  TspSkinButton* AddSongButton = nullptr;
  TspSkinButton* GetInSongListButton = nullptr;
  TspSkinButton* GetOutSongListButton = nullptr;
  TspSkinButton* TryPlayButton = nullptr;
  TspSkinButton* SendOutProgramInfoButton = nullptr;
  TVirtualTree* ProgramSongGrid = nullptr;
  TspSkinScrollBar* ProgramSongVScrollBar = nullptr;
  QWidget* WaitPanel = nullptr;
  QLabel* MsgLabel = nullptr;
  QLabel* DotLabel = nullptr;
  QTimer* HintTimer = nullptr;
  QMenu* ProgramSongPopupMenu = nullptr;
  struct TSongMenuActions {
    QAction* AddSong = nullptr;
    QAction* Delete = nullptr;
    QAction* SelectAll = nullptr;
    QMenu* Move = nullptr;
    QAction* MoveFirst = nullptr;
    QAction* MoveUp = nullptr;
    QAction* MoveDown = nullptr;
    QAction* MoveLast = nullptr;
    QAction* AddToCollection = nullptr;
    QAction* Shuffle = nullptr;
    QAction* Play = nullptr;
    QAction* AddToPlayer = nullptr;
    QAction* Lyrics = nullptr;
  } MenuItems;

  const TPageServices& Services() const { return Services_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // IProgramPublishHost
  int ShowMessage(const std::string& text, uint32_t flags) override;
  void ShowWaitHint(const std::string& text) override;
  void CloseWaitHint() override;
  bool IsPartnerEdition() override;
  void StartPayment() override;
  void RefreshMyPrograms() override;
  void NewProgramPublished(const std::string& programId, const std::string& name) override;

  void BuildControls();
  void BuildSongGrid();
  void LayoutControls();
  void ClearPictureBoxes();
  void DrawPictures(const TProgramRow& row);
  struct TFetchedPictures {
    TPictureRef Big;
    TPictureRef Small;
  };
  static TFetchedPictures FetchProgramPictures(const std::string& big, const std::string& small);
  void ShowFetchedPictures(const std::string& programId, TFetchedPictures& pictures);
  void SetEditingEnabled(bool enabled);
  void DrawProgramRow(QPainter& painter, const TCellPaintInfo& cell);
  void DrawSongCell(QPainter& painter, const TCellPaintInfo& cell);
  bool SongGridMouse(QEvent* event);
  void SongIconClick(int column, TVirtualNode* node);
  void AfterRowsMoved();
  TVirtualNode* FirstSelectedSong() const;
  TEditorContent EditorContent() const;
  void ApplyEditorTexts(const TEditorTexts& texts);
  // The session's user id (empty without a user) and his programs' right.
  std::string UserId() const;
  int32_t ProgramRightValue() const;

  TPageServices Services_;
  TProgramEditSettings Settings_;
  QLabel* PictureCaption_ = nullptr;
  QLabel* BigCaption_ = nullptr;
  QLabel* SmallCaption_ = nullptr;
  int32_t SongTag_ = 0;
  int DotCounter_ = 0;
  bool TreeChangeDetached_ = false;
  // Since 新建节目 until a program is chosen or the new one published.
  bool WritingNewProgram_ = false;
  QPoint MouseDownPoint_;
  bool MousePressed_ = false;
  bool DoubleClicked_ = false;
  bool Dragging_ = false;
  bool HandCursor_ = false;
  // False, then gone, once the page goes: the jobs it queued on the client's
  // shared job thread, which outlives it, ask it before they touch the page.
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
};

// Puts the page into its slot (kProgramEditSlot).
void RegisterProgramEditPage();

}  // namespace yoxa
