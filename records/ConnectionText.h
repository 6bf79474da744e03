// A connection to a shared server is shown in messages, traces and the live view, and its
// password must never be: every text of a connection that leaves the records library passes
// through here.
#pragma once

#include <string>
#include <vector>

// The connection with any password replaced by "***": the user-information part of a
// "postgresql://user:secret@host/db" URI, and a "password=" parameter of a URI's query or of a
// "key=value" connection string.
std::string RedactConnection(const std::string& connection);

// The passwords `connection` holds, as written and percent-decoded, to scrub from texts that a
// client library made (an error may quote a piece of what it was given).
std::vector<std::string> ConnectionSecrets(const std::string& connection);

// `text` with every occurrence of each non-empty secret replaced by "***".
std::string ScrubSecrets(std::string text, const std::vector<std::string>& secrets);
