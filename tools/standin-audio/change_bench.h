#pragma once
// `ov-rack-bench --changes`: how many paced blocks a rack-mode host loses per rack change and
// per plug-in restart, against quiet stretches of the same length in the same run.
#include <string>
#include <vector>

namespace ovstandin {

// The options after "--changes"; prints the table on standard output. Exit code 0, 1 when a
// host did not start or refused a request, 2 on a usage error.
int run_change_bench(const std::vector<std::string>& args);

}  // namespace ovstandin
