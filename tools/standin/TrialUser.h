#pragma once
// The trial run's user "tester" (id 10001) finds favourites and song lists in
// his data folder of the staged install, so the my-music page is full when he
// opens it: the lists' songs are in his collection as the staged catalogue
// has them (no catalogue yet: no lists, until a start finds one). Files that
// exist already are left as they are.
#include <filesystem>

namespace yoxa::standin {

void WriteTrialUserData(const std::filesystem::path& installDir);

}  // namespace yoxa::standin
