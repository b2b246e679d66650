#pragma once

#include "platform/error.h"

#include <string>
#include <string_view>

namespace orvanta {

// Scans the host's SSH keys and appends them to ~/.ssh/known_hosts unless the
// host is known there already: named by a plain entry, or found by
// `ssh-keygen -F` under a hashed name. A failed or empty scan is only a
// warning.
Result<void> add_to_known_hosts(const std::string& host);

// Whether a line of `known_hosts` names `host` plainly: one of its
// comma-separated host patterns is `host` or "[host]:<port>". Comments,
// revocations (@revoked) and lines without a key make no host known; a
// certificate authority (@cert-authority) for the host does.
bool names_host(std::string_view known_hosts, std::string_view host);

} // namespace orvanta
