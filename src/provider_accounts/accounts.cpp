/*
 * Asks the agent binary for its usage document and flattens that JSON into account rows. The
 * blocking call resolves the binary, runs it under a 20-second limit, checks the exit status,
 * parses the output and hands the result to normalize_accounts. That function walks three arrays
 * in turn and has no error path: the small readers above it turn a wrong type, a missing key or
 * blank text into nullopt, and an entry is skipped when no provider can be read from it.
 */
#include "provider_accounts/accounts.h"

#include "provider_accounts/bounded.h"
#include "support/text.h"
#include "vund/binary.h"

namespace tarvo::provider_accounts {

namespace {

// The trimmed text when `value` is a string with something in it.
std::optional<std::string> usable_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string trimmed = text::trim(value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The same for the member `key` of an object.
std::optional<std::string> usable(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  return found == object.end() ? std::nullopt : usable_text(*found);
}

ProviderAccount row(const std::string& provider, std::optional<std::string> credential_type, bool disabled,
                    std::optional<std::string> label) {
  return {.provider = provider,
          .credential_type = std::move(credential_type),
          .disabled = disabled,
          .label = std::move(label)};
}

// The reference leads into `document` or to the static empty array, so a caller can loop over it
// without a copy as long as `document` lives.
const Json& array_at(const Json& document, const char* key) {
  static const Json kEmpty = Json::array();
  const auto found = document.find(key);
  return found != document.end() && found->is_array() ? *found : kEmpty;
}

// The earliest argument that holds a value wins. With no email but an orgName and an accountId,
// the label is the orgName.
std::optional<std::string> first_of(std::optional<std::string> a, std::optional<std::string> b = std::nullopt,
                                    std::optional<std::string> c = std::nullopt) {
  for (auto* value : {&a, &b, &c}) {
    if (*value) return std::move(*value);
  }
  return std::nullopt;
}

}  // namespace

std::vector<ProviderAccount> normalize_accounts(const Json& document) {
  std::vector<ProviderAccount> rows;
  if (!document.is_object()) return rows;
  for (const Json& report : array_at(document, "reports")) {
    const auto provider = usable(report, "provider");
    if (!provider) continue;
    // Metadata of another type needs no check here: usable answers nullopt for anything but an
    // object, which leaves the label empty.
    const Json metadata = report.is_object() ? report.value("metadata", Json()) : Json();
    // Only this list falls back to "oauth" for a missing type; the other two leave the type
    // absent.
    rows.push_back(row(*provider, usable(report, "type").value_or("oauth"), false,
                       first_of(usable(metadata, "email"), usable(metadata, "orgName"), usable(metadata, "accountId"))));
  }
  for (const Json& account : array_at(document, "accountsWithoutUsage")) {
    const auto provider = usable(account, "provider");
    if (!provider) continue;
    rows.push_back(row(*provider, usable(account, "type"), false, std::nullopt));
  }
  for (const Json& credential : array_at(document, "disabledCredentials")) {
    // An entry may be a bare string or an object. The string " abc " gives a disabled row for
    // provider "abc" with no type, as a string has nowhere to carry one.
    if (const auto provider = usable_text(credential)) {
      rows.push_back(row(*provider, std::nullopt, true, std::nullopt));
      continue;
    }
    const auto provider = usable(credential, "provider");
    if (!provider) continue;
    rows.push_back(
        row(*provider, first_of(usable(credential, "type"), usable(credential, "credentialType")), true, std::nullopt));
  }
  return rows;
}

Result<ProviderAccounts> get_provider_accounts_blocking(const std::optional<std::string>& binary) {
  const auto resolved = TRY(vund::resolve_binary(binary));
  auto run = run_limited({resolved.binary, "usage", "--json", "--redact"}, 20);
  if (!run) return fail("não foi possível consultar as contas do Vund: " + run.error());
  // Checked before parsing, so what a failed run printed is not taken for a document.
  if (!run->status.success()) return fail("Vund usage encerrou com o código " + process::exit_code_text(run->status.code));
  auto document = json::parse_json(run->out);
  if (!document) return fail("o Vund devolveu as contas em formato inválido");
  return ProviderAccounts{normalize_accounts(*document)};
}

}  // namespace tarvo::provider_accounts
