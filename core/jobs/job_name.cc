#include "core/jobs/job_name.h"

#include "core/text/ascii.h"

namespace kestrun {

bool job_names_equal(std::string_view a, std::string_view b) { return text::ascii_equal_ignoring_case(a, b); }

}  // namespace kestrun
