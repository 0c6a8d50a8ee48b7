/*
 * Three empty steps: calling them leaves the analysis and the rows unchanged.
 */
#include "storage/development_storage.h"

namespace bh {

void TDevelopmentStorage::CreateBuilders() {}

void TDevelopmentStorage::Collect() {}

void TDevelopmentStorage::AppendRows(std::vector<TConsumerStorageInfo>&) {}

} // namespace bh
