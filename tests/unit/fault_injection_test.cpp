/*
 * Runs the shared fault table with a factory that wraps each faulty file system it gets in a
 * ForwardingFileSystem.
 */
#include <memory>

#include "conversion/file_system_forwarding.h"
#include "fault_table.h"

namespace dovurur {
namespace {

TEST(FaultInjection, EachCallFailedInTurnIsReportedAndLeavesNoPartOfAFile) {
  fault_table::Run(
      [](fs::FileSystem& faulty) { return std::make_unique<fs::ForwardingFileSystem>(faulty); });
}

}  // namespace
}  // namespace dovurur
