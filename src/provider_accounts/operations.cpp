/*
 * Defines the single lock object that the header declares extern.
 */
#include "provider_accounts/operations.h"

namespace tarvo::provider_accounts {

background::OperationLock OLLAMA_PULLS;

}  // namespace tarvo::provider_accounts
