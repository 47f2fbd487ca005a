// The friends page's tree work for 1,000 and 5,000 buddies and pending
// requests in 20 groups: BuildBuddyTree, RefreshBuddyStates (with nothing
// changed, and after every presence changed; beside look-ups and plain reads
// of the same records) and SortBuddyGroups, with std::stable_sort of the same
// rows by the same rule as the reference, and loading "BL.dat" and "BNL.dat"
// of 2,000, 8,000 and 20,000 buddies, with libxml2 parsing the same bytes as
// the reference, and filling a store from update lists, with libxml2 making
// the same elements as the reference; all in the client's allocator settings.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

#include <libxml/parser.h>

#include "platform/FileUtils.h"
#include "platform/MemoryUse.h"
#include "platform/TextCodec.h"
#include "shell/community/friends/BuddyTree.h"

namespace yoxa {
namespace {

struct TBenchStores {
  TCommonInfoNodeManager Buddies, States, Online, Groups, Infos, Pending;
  std::filesystem::path Folder = MakePrivateTempFolder("yoxa-bench-friends-");

  // The records are written to files and the stores loaded from them, as
  // the client's are at login: a heap left by building thousands of records
  // one by one makes every later allocation slower and would be measured too.
  explicit TBenchStores(int count) {
    {
      TCommonInfoNodeManager buddies, states, online, groups, pending;
      for (int g = 1; g < 20; ++g) {
        groups.AddInfo(nullptr, {"0", std::to_string(g), {{"GroupName", "group" + std::to_string(g)}}});
      }
      for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(100000 + i);
        const std::string group = std::to_string(i % 20);
        const std::string name = Utf8ToGbk("好友") + std::to_string((i * 7919) % count);
        if (i % 10 == 9) {
          pending.AddInfo(nullptr, {"0", id, {{"GroupId", group}, {"NickName", name}, {"Gender", "0"}}});
          continue;
        }
        buddies.AddInfo(nullptr, {"0", id, {{"GroupId", group}}});
        states.AddInfo(nullptr, {"0",
                                 id,
                                 {{"NickName", name},
                                  {"Gender", i % 2 ? "1" : "0"},
                                  {"LastUpdateTime", "2026-01-01"},
                                  {"NeedUpdate", "0"}}});
        online.AddInfo(nullptr, {"0", id, {{"Status", i % 3 ? "0|0" : "1|0"}}});
      }
      buddies.SaveToFile(Folder / "BL.dat", true);
      states.SaveToFile(Folder / "BNL.dat", true);
      online.SaveToFile(Folder / "online.dat", true);
      groups.SaveToFile(Folder / "BGL.dat", true);
      pending.SaveToFile(Folder / "NGBD.dat", true);
    }
    Buddies.LoadFromFile(Folder / "BL.dat", true);
    States.LoadFromFile(Folder / "BNL.dat", true);
    Online.LoadFromFile(Folder / "online.dat", true);
    Groups.LoadFromFile(Folder / "BGL.dat", true);
    Pending.LoadFromFile(Folder / "NGBD.dat", true);
  }
  ~TBenchStores() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  TBuddyStores Stores() { return {&Buddies, &States, &Online, &Groups, &Infos, &Pending, Folder.string() + "/"}; }
};

void BM_BuildBuddyTree(benchmark::State& state) {
  TBenchStores stores(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TBuddyTree tree;
    BuildBuddyTree(tree, stores.Stores(), "1", "");
    benchmark::DoNotOptimize(tree.Roots.data());
  }
}

void BM_RefreshBuddyStates(benchmark::State& state) {
  TBenchStores stores(static_cast<int>(state.range(0)));
  TBuddyTree tree;
  BuildBuddyTree(tree, stores.Stores(), "1", "");
  for (auto _ : state) RefreshBuddyStates(tree, stores.Stores(), true);
}

// A refresh after the service changed every buddy's presence (each keeps
// being online or offline, so the order stays): every buddy's items read.
void BM_RefreshBuddyStatesAfterChanges(benchmark::State& state) {
  TBenchStores stores(static_cast<int>(state.range(0)));
  TBuddyTree tree;
  BuildBuddyTree(tree, stores.Stores(), "1", "");
  RefreshBuddyStates(tree, stores.Stores(), true);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string program = ++round % 2 ? "|7" : "|0";
    for (TCommonInfoNode* record = stores.Online.GetRoot()->GetFirstChild(); record != nullptr;
         record = record->GetNextSibling()) {
      record->SetAttr("Status", record->GetAttr("Status").substr(0, 1) + program);
    }
    state.ResumeTiming();
    RefreshBuddyStates(tree, stores.Stores(), true);
  }
}

// The reference: only looking every buddy's presence and status records up
// by id, in the buddy store's order, reading none of their items: the least
// a refresh of every buddy does.
void BM_LookUpBuddyRecordsReference(benchmark::State& state) {
  TBenchStores stores(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    size_t found = 0;
    for (TCommonInfoNode* record = stores.Buddies.GetRoot()->GetFirstChild(); record != nullptr;
         record = record->GetNextSibling()) {
      const std::string* id = record->IndexedId();
      TCommonInfoNode* presence = nullptr;
      TCommonInfoNode* status = nullptr;
      found += stores.Online.FindById(*id, presence) + stores.States.FindById(*id, status);
    }
    benchmark::DoNotOptimize(found);
  }
}

// The reference: only reading what a refresh reads from the stores (every
// record's id and items), with no look-up and no tree.
void BM_ReadBuddyRecordsReference(benchmark::State& state) {
  TBenchStores stores(static_cast<int>(state.range(0)));
  auto read = [](TCommonInfoNodeManager& store, std::initializer_list<const char*> items) {
    size_t bytes = 0;
    for (TCommonInfoNode* record = store.GetRoot()->GetFirstChild(); record != nullptr;
         record = record->GetNextSibling()) {
      bytes += record->GetId().size();
      for (const char* item : items) bytes += record->GetAttr(item).size();
    }
    return bytes;
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(read(stores.Buddies, {"GroupId"}) + read(stores.Online, {"Status"}) +
                             read(stores.States, {"NickName", "Gender"}));
  }
}

// The same rows unsorted before every round.
TBuddyTree Unsorted(TBenchStores& stores) {
  TBuddyTree tree;
  BuildBuddyTree(tree, stores.Stores(), "1", "");
  RefreshBuddyStates(tree, stores.Stores(), true);
  for (auto& root : tree.Roots) std::reverse(root.Children.begin(), root.Children.end());
  return tree;
}

void BM_SortBuddyGroups(benchmark::State& state) {
  TBenchStores stores(static_cast<int>(state.range(0)));
  const TBuddyTree unsorted = Unsorted(stores);
  for (auto _ : state) {
    state.PauseTiming();
    TBuddyTree tree = unsorted;
    state.ResumeTiming();
    SortBuddyGroups(tree);
  }
}

// The reference: a library stable sort by kind rank, presence and name.
void BM_StableSortReference(benchmark::State& state) {
  TBenchStores stores(static_cast<int>(state.range(0)));
  const TBuddyTree unsorted = Unsorted(stores);
  auto before = [](const TBuddyTreeNode& a, const TBuddyTreeNode& b) {
    const int rankA = a.Data.Kind == kBuddyNode ? 0 : 1;
    const int rankB = b.Data.Kind == kBuddyNode ? 0 : 1;
    if (rankA != rankB) return rankA < rankB;
    const bool offA = IsOfflineStatus(a.Data.Status), offB = IsOfflineStatus(b.Data.Status);
    if (offA != offB) return !offA;
    return GbkLowerCase(a.Data.Name) < GbkLowerCase(b.Data.Name);
  };
  for (auto _ : state) {
    state.PauseTiming();
    TBuddyTree tree = unsorted;
    state.ResumeTiming();
    for (auto& root : tree.Roots) std::stable_sort(root.Children.begin(), root.Children.end(), before);
  }
}

// Filling a store record by record as the service's update lists do (adds,
// then an update of each record), which looks every id up first.
void BM_FillBuddyStore(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TCommonUpdateInfoList updates;
  for (int i = 0; i < count; ++i) {
    updates.push_back({{"0", std::to_string(100000 + i), {{"GroupId", std::to_string(i % 20)}}}, 1, "20260101000000"});
  }
  for (int i = 0; i < count; ++i) {
    updates.push_back({{"0", std::to_string(100000 + i), {{"GroupId", std::to_string(i % 7)}}}, 1, "20260101000001"});
  }
  for (auto _ : state) {
    TCommonInfoNodeManager store;
    store.ApplyUpdates(updates);
    benchmark::DoNotOptimize(store.Nodes().size());
  }
}

// The reference: libxml2 making the same elements and setting the same
// attributes, with no look-up.
void BM_BuildRecordsWithLibxml2Reference(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    xmlDoc* document = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNode* root = xmlNewDocNode(document, nullptr, reinterpret_cast<const xmlChar*>("AllCommonInfomation"), nullptr);
    xmlDocSetRootElement(document, root);
    std::vector<xmlNode*> records;
    for (int i = 0; i < count; ++i) {
      xmlNode* record = xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar*>("CommonInfo"), nullptr);
      const std::string id = std::to_string(100000 + i), group = std::to_string(i % 20);
      xmlSetProp(record, reinterpret_cast<const xmlChar*>("Id"), reinterpret_cast<const xmlChar*>(id.c_str()));
      xmlSetProp(record, reinterpret_cast<const xmlChar*>("ParentId"), reinterpret_cast<const xmlChar*>("0"));
      xmlSetProp(record, reinterpret_cast<const xmlChar*>("GroupId"), reinterpret_cast<const xmlChar*>(group.c_str()));
      records.push_back(record);
    }
    for (int i = 0; i < count; ++i) {
      const std::string group = std::to_string(i % 7);
      xmlSetProp(records[static_cast<size_t>(i)], reinterpret_cast<const xmlChar*>("GroupId"),
                 reinterpret_cast<const xmlChar*>(group.c_str()));
    }
    benchmark::DoNotOptimize(records.data());
    xmlFreeDoc(document);
  }
}

// Pages the process touched for the first time (the kernel's minor faults), per
// round: a load whose memory went back to the system pays them all again.
class TFaultCount {
 public:
  TFaultCount() : Start_(Now()) {}
  void Report(benchmark::State& state) const {
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(Now() - Start_), benchmark::Counter::kAvgIterations);
  }

 private:
  static long Now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
  }
  long Start_;
};

void BM_LoadBuddyFiles(benchmark::State& state) {
  TBenchStores stores(static_cast<int>(state.range(0)));
  const TFaultCount faults;
  for (auto _ : state) {
    TCommonInfoNodeManager buddies, states;
    buddies.LoadFromFile(stores.Folder / "BL.dat", true);
    states.LoadFromFile(stores.Folder / "BNL.dat", true);
    benchmark::DoNotOptimize(buddies.Nodes().size() + states.Nodes().size());
  }
  faults.Report(state);
}

// The reference: libxml2 parsing the same two files' bytes into documents.
// Both documents live together until the end of the round and are then freed
// in the order the two stores free theirs (the buddy states first), as the
// client holds both stores for its session: parsing and freeing them one at a
// time would give back less memory at once than the client does, and so let
// the C library keep the heap's top that the stores' round has to fault in again.
void BM_ParseBuddyFilesReference(benchmark::State& state) {
  TBenchStores stores(static_cast<int>(state.range(0)));
  std::vector<std::string> files;
  for (const char* name : {"BL.dat", "BNL.dat"}) {
    files.push_back(UnscrambleStoreBytes(TryReadWholeFile(stores.Folder / name).value_or(std::string())));
  }
  const TFaultCount faults;
  for (auto _ : state) {
    xmlDoc* buddies =
        xmlReadMemory(files[0].data(), static_cast<int>(files[0].size()), nullptr, nullptr, XML_PARSE_NONET);
    xmlDoc* states =
        xmlReadMemory(files[1].data(), static_cast<int>(files[1].size()), nullptr, nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(buddies);
    benchmark::DoNotOptimize(states);
    xmlFreeDoc(states);
    xmlFreeDoc(buddies);
  }
  faults.Report(state);
}

BENCHMARK(BM_BuildBuddyTree)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshBuddyStates)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshBuddyStatesAfterChanges)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUpBuddyRecordsReference)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBuddyRecordsReference)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBuddyGroups)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortReference)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBuddyStore)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildRecordsWithLibxml2Reference)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
// The files of a large buddy list at 1x, 4x and 10x.
BENCHMARK(BM_LoadBuddyFiles)->Arg(2000)->Arg(8000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBuddyFilesReference)->Arg(2000)->Arg(8000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace yoxa

// The client's allocator settings, as its start makes them before anything
// else: the loads are measured in the heap the client has.
int main(int argc, char** argv) {
  yoxa::ReturnLargeBlocksToSystem();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
