// The player window's song tree with a play list of 10,000 songs, beside a
// plain QTreeView over a QStandardItemModel holding the same rows, in the same
// run: adding the rows, a reset (all rows removed, then added again), removing
// songs by id as the play list's change notice does, and a repaint of the
// visible rows; and the memory the rows take in each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTreeView>

#include <malloc.h>
#include <any>
#include <memory>
#include <string>
#include <vector>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "shell/player/SongTree.h"

namespace {

using namespace yoxa;

constexpr int kSongs = 10000;
constexpr int kRemoved = 100;
// The song tree's size in the window's song mode.
const QSize kTreeSize(504, 300);

std::vector<TSongInfo> MakeSongs() {
  std::vector<TSongInfo> songs(kSongs);
  for (int i = 0; i < kSongs; ++i) {
    TSongInfo& song = songs[static_cast<size_t>(i)];
    song.Id = std::to_string(100000 + i);
    song.Name = Utf8ToGbk("歌曲") + std::to_string(i);
    song.Singer = Utf8ToGbk("歌手") + std::to_string(i % 300);
    song.Album = Utf8ToGbk("专辑") + std::to_string(i % 900);
    song.FileUrl = "song/" + song.Id + ".mp3";
    song.Seconds = 180 + i % 120;
  }
  return songs;
}

const std::vector<TSongInfo>& Songs() {
  static const std::vector<TSongInfo> songs = MakeSongs();
  return songs;
}

// Heap bytes in use: the rows' own memory, also where freed pages of an
// earlier benchmark are reused (the resident size would not grow then).
size_t HeapInUse() { return mallinfo2().uordblks; }

// ---- The song tree, as the window's change notices drive it ----

std::unique_ptr<TPlayerSongTree> NewSongTree() {
  auto tree = std::make_unique<TPlayerSongTree>();
  tree->resize(kTreeSize);
  tree->IsCurrentPlayingRow = [](int row) { return row == 0; };
  return tree;
}

void AddRows(TPlayerSongTree& tree) {
  std::vector<std::any> rows;
  rows.reserve(Songs().size());
  for (const TSongInfo& song : Songs()) rows.emplace_back(song);
  tree.Model()->AddChildren(tree.Model()->Root(), std::move(rows));
}

// The first row with that id goes, as the play list's removal notice does it.
void RemoveRow(TPlayerSongTree& tree, const std::string& id) {
  for (const auto& row : tree.Model()->Root()->Children) {
    if (const TSongInfo* song = GetNodeData<TSongInfo>(row.get()); song && song->Id == id) {
      tree.DeleteNode(row.get());
      return;
    }
  }
}

// ---- The plain view ----

std::unique_ptr<QStandardItemModel> NewModel() { return std::make_unique<QStandardItemModel>(0, 9); }

void AddRows(QStandardItemModel& model) {
  for (const TSongInfo& song : Songs()) {
    QList<QStandardItem*> items;
    items.reserve(9);
    items.append(new QStandardItem());
    auto* name = new QStandardItem(GbkToQString(song.Name));
    name->setData(QString::fromStdString(song.Id), Qt::UserRole);
    items.append(name);
    items.append(new QStandardItem(GbkToQString(song.Singer)));
    items.append(new QStandardItem(GbkToQString(song.Album)));
    for (int i = 0; i < 5; ++i) items.append(new QStandardItem());
    model.appendRow(items);
  }
}

void RemoveRow(QStandardItemModel& model, const std::string& id) {
  const QString wanted = QString::fromStdString(id);
  for (int row = 0; row < model.rowCount(); ++row) {
    if (model.item(row, 1)->data(Qt::UserRole).toString() == wanted) {
      model.removeRow(row);
      return;
    }
  }
}

std::string RemovedId(int i) { return Songs()[static_cast<size_t>(kSongs / 2 + i)].Id; }

// ---- Benchmarks ----

void BM_SongTreeAdd(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = NewSongTree();
    state.ResumeTiming();
    AddRows(*tree);
    benchmark::DoNotOptimize(tree->RootNodeCount());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SongTreeAdd)->Unit(benchmark::kMillisecond);

void BM_StandardModelAdd(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto model = NewModel();
    QTreeView view;
    view.resize(kTreeSize);
    view.setModel(model.get());
    state.ResumeTiming();
    AddRows(*model);
    benchmark::DoNotOptimize(model->rowCount());
    state.PauseTiming();
    view.setModel(nullptr);
    model.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StandardModelAdd)->Unit(benchmark::kMillisecond);

void BM_SongTreeReset(benchmark::State& state) {
  auto tree = NewSongTree();
  AddRows(*tree);
  for (auto _ : state) {
    tree->Clear();
    AddRows(*tree);
    benchmark::DoNotOptimize(tree->RootNodeCount());
  }
}
BENCHMARK(BM_SongTreeReset)->Unit(benchmark::kMillisecond);

void BM_StandardModelReset(benchmark::State& state) {
  auto model = NewModel();
  QTreeView view;
  view.resize(kTreeSize);
  view.setModel(model.get());
  AddRows(*model);
  for (auto _ : state) {
    model->removeRows(0, model->rowCount());
    AddRows(*model);
    benchmark::DoNotOptimize(model->rowCount());
  }
}
BENCHMARK(BM_StandardModelReset)->Unit(benchmark::kMillisecond);

// kRemoved songs from the middle of the list, one notice each.
void BM_SongTreeRemove(benchmark::State& state) {
  auto tree = NewSongTree();
  for (auto _ : state) {
    state.PauseTiming();
    tree->Clear();
    AddRows(*tree);
    state.ResumeTiming();
    for (int i = 0; i < kRemoved; ++i) RemoveRow(*tree, RemovedId(i));
    benchmark::DoNotOptimize(tree->RootNodeCount());
  }
  state.counters["per_removal_us"] = benchmark::Counter(
      static_cast<double>(kRemoved), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SongTreeRemove)->Unit(benchmark::kMillisecond);

void BM_StandardModelRemove(benchmark::State& state) {
  auto model = NewModel();
  QTreeView view;
  view.resize(kTreeSize);
  view.setModel(model.get());
  for (auto _ : state) {
    state.PauseTiming();
    model->removeRows(0, model->rowCount());
    AddRows(*model);
    state.ResumeTiming();
    for (int i = 0; i < kRemoved; ++i) RemoveRow(*model, RemovedId(i));
    benchmark::DoNotOptimize(model->rowCount());
  }
  state.counters["per_removal_us"] = benchmark::Counter(
      static_cast<double>(kRemoved), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StandardModelRemove)->Unit(benchmark::kMillisecond);

// One paint of the visible rows, into a picture of the tree's size.
template <class View>
void Repaint(benchmark::State& state, View& view) {
  QImage image(kTreeSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    view.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_SongTreeRepaint(benchmark::State& state) {
  auto tree = NewSongTree();
  AddRows(*tree);
  Repaint(state, *tree);
}
BENCHMARK(BM_SongTreeRepaint)->Unit(benchmark::kMicrosecond);

void BM_StandardModelRepaint(benchmark::State& state) {
  auto model = NewModel();
  AddRows(*model);
  QTreeView view;
  view.resize(kTreeSize);
  view.setModel(model.get());
  Repaint(state, view);
}
BENCHMARK(BM_StandardModelRepaint)->Unit(benchmark::kMicrosecond);

// The heap that 10,000 rows take in each, the rows alive while counted.
void BM_RowsMemory(benchmark::State& state) {
  const bool songTree = state.range(0) == 0;
  size_t added = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    if (songTree) {
      auto tree = NewSongTree();
      AddRows(*tree);
      added = HeapInUse() - before;
    } else {
      auto model = NewModel();
      AddRows(*model);
      added = HeapInUse() - before;
    }
  }
  state.SetLabel(songTree ? "song tree" : "QStandardItemModel");
  state.counters["rows_kb"] = static_cast<double>(added) / 1024.0;
}
BENCHMARK(BM_RowsMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  SetMainThread();
  Songs();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
