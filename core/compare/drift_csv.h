// drift.csv: header "path,class,detail,size_source,size_backup", one row
// per drift in run order, path and detail always quoted, CRLF line ends.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace kestrun {

std::string build_drift_csv(const std::vector<Drift>& drifts);

}  // namespace kestrun
