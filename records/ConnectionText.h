// A connection to a shared server is shown in messages, traces and the live view, and its
// secrets must never be: every text of a connection that leaves the records library passes
// through here. A secret is the value of any parameter that libpq itself keeps from view
// (PQconndefaults() marks it with the display character '*': password, sslpassword, ...),
// wherever the connection gives it.
#pragma once

#include <string>
#include <vector>

// The keywords of the parameters libpq keeps from view; "password" and "sslpassword" at least.
const std::vector<std::string>& SecretKeywords();

// The connection with every secret replaced by "***": the password of a URI's user
// information ("postgresql://user:secret@host/db", taken as far as the last '@'), and the value
// of each secret parameter in a URI's query (its name percent-decoded, as libpq reads it) or in
// a keyword/value string (quoted or bare, with libpq's backslash escapes).
std::string RedactConnection(const std::string& connection);

// The secrets `connection` holds, as written, as libpq reads them (percent-decoded, unquoted,
// unescaped) and as libpq takes them from the environment for it (PGPASSWORD, ...): to scrub
// from texts that a client library made (an error may quote a piece of what it was given).
std::vector<std::string> ConnectionSecrets(const std::string& connection);

// `text` with every occurrence of each non-empty secret replaced by "***", except where it is
// only a part of a longer word (a password "k" in "socket").
std::string ScrubSecrets(std::string text, const std::vector<std::string>& secrets);
