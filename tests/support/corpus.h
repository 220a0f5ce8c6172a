// Shared helpers of the tests: fresh ROLZ tables and the corpus files.
#ifndef NORIX_TESTS_CORPUS_H
#define NORIX_TESTS_CORPUS_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "rolz_tables.h"

namespace tavik::norix::testing {

inline std::unique_ptr<EncoderTables> FreshEncoderTables() {
  auto tables = std::make_unique<EncoderTables>();
  InitLiteralRanking(*tables);
  ResetMatchTables(*tables);
  return tables;
}

inline std::unique_ptr<DecoderTables> FreshDecoderTables() {
  auto tables = std::make_unique<DecoderTables>();
  InitLiteralRanking(*tables);
  ResetMatchTables(*tables);
  return tables;
}

inline const char* const kCorpusFiles[] = {"dickens", "nci", "ooffice", "xml"};

// The bytes of a corpus file, or empty when the corpus is absent.
inline std::vector<uint8_t> ReadCorpusFile(const std::string& name) {
  std::ifstream in(std::string(NORIX_CORPUS_DIR) + "/" + name, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tavik::norix::testing

#endif  // NORIX_TESTS_CORPUS_H
