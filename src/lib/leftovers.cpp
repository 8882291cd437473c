#include "lib/leftovers.h"

#include "batchout/batch_commands.h"
#include "jobstate/job_files.h"
#include "os/atomic_write.h"

namespace pel::lib {

std::size_t remove_write_leftovers(const std::filesystem::path& home,
                                   std::chrono::system_clock::time_point now) {
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(kLeftoverAge);
  // Batch output goes into run folders directly inside the root.
  return os::remove_stale_temporaries(batchout::batch_root(home), now, age, true) +
         os::remove_stale_temporaries(jobstate::jobs_dir(home), now, age, false);
}

}  // namespace pel::lib
