#pragma once

#include "platform/error.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// The file names of the private keys in `ssh_dir`, in byte order: entries
// whose text begins with a PEM armour line, leaving out public keys,
// known-hosts files and the client configuration. A directory that does not
// exist holds no keys.
Result<std::vector<std::string>>
list_key_candidates(const std::string& ssh_dir);

// The number 1..count that `answer` names ("+" allowed once in front), or
// nothing.
std::optional<size_t> parse_choice(std::string_view answer, size_t count);

// Lets the user pick one of the keys in ~/.ssh, then tries a batch-mode
// login as user@ip with it when both are set. Nothing means that ssh is to
// use its default keys and the agent. A failed login is only reported; a user
// or ip that check_login refuses is an error before anything is asked.
Result<std::optional<std::string>>
detect_and_select_ssh_key(const std::string& user, const std::string& ip);

} // namespace orvanta
