// When two job names name the same job.
#pragma once

#include <string_view>

namespace kestrun {

// Same length in bytes and bytes equal after mapping ASCII A-Z to a-z.
bool job_names_equal(std::string_view a, std::string_view b);

}  // namespace kestrun
