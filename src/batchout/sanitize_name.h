#pragma once
// Makes a page-supplied folder or file name safe to use as one path component.

#include <string>
#include <string_view>

namespace pel::batchout {

// Keeps Unicode letters and numbers (Alphabetic, Nd, Nl, No), space, "-", ".", "_", "(" and ")";
// anything else becomes "_". Leading dots and edge spaces are removed until neither is left, so the
// result is never empty, ".", "..", hidden, or a path with a separator. Empty becomes "file"; a DOS
// device stem (con, prn, aux, nul, com1-9, lpt1-9) gets a "_" in front; at most 200 UTF-8 bytes,
// a longer name cut before its last one or two short extensions (".es.txt"), which it keeps.
std::string sanitize_name(std::string_view name);

}  // namespace pel::batchout
