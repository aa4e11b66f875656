// MD5 digests, the MD5-crypt password hash ("$1$salt$hash", as crypt(3)
// makes it) and the hash texts that stand for a file or a list in the store.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The 32 lower-case hexadecimal digits of the MD5 digest of data.
std::string md5_hex(std::string_view data);

// crypt(3)'s MD5 scheme: "$1$<salt>$<22 characters>".  Only the first 8
// characters of salt count, and it ends at a '$'.
std::string md5_crypt(std::string_view password, std::string_view salt);

// MD5-crypt of text with a fresh random salt into buffer (36 bytes: the
// result has 34 characters); returns buffer.  When no random salt can be had
// the result is "" (never a hash with a guessable salt).
char *zencrypt(const char *text, char *buffer);

// A hash text for a text or for a file's content (md5_hex, cut to size - 1),
// into buffer; null when the file cannot be read or buffer is too small.
char *hash_string(const char *text, char *buffer, size_t size);
char *hash_file_string(const char *path, char *buffer, size_t size);
