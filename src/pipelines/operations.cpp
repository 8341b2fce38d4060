/*
 * Defines the single lock object that its header declares as extern.
 */
#include "pipelines/operations.h"

namespace tarvo::pipelines {

background::OperationLock PIPELINE_OPERATIONS;

}  // namespace tarvo::pipelines
