#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace quorvane::xlsx {

// Judges, from the records that end a zip file's directory, how many entries libzip would read
// when it opens the file, before it reads any. libzip enters every name of the directory into a
// table whose cost grows with the square of the names that collide in it, and only then can the
// entries be counted; so the count must be known from the end records alone.
//
// The file is outside input: its tail may hold several end records (in the archive comment), a
// zip64 locator pointing anywhere, or a plain record whose count has wrapped past 65,535 (libzip
// then reads on for as long as the directory has room). The judgement is conservative: it refuses
// the file when any record libzip might follow declares more than `max_entries`, when a plain
// record's directory has room for 65,536 entries more than it declares, and when more than one
// record could end a directory (libzip may read each one's). A workbook written by a spreadsheet
// program has one end record, no comment and few entries.
//
// Reads at most the last 65,577 bytes of the file, and 56 bytes more where each zip64 locator
// found before an end record in that tail points.
std::expected<void, std::string> check_directory_end(int fd, std::uint64_t file_bytes, std::uint64_t max_entries);

}  // namespace quorvane::xlsx
