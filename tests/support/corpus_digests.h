// The exact stream of every corpus file at every level: its size and the
// SHA-256 of its bytes.
#ifndef NORIX_TESTS_CORPUS_DIGESTS_H
#define NORIX_TESTS_CORPUS_DIGESTS_H

#include <cstddef>
#include <ostream>

namespace tavik::norix::testing {

// Golden values for the encoder's output, one row per corpus file and level, so that a change in
// the coded bytes shows even when the stream still decodes to its input. The PrintTo below sits in
// the same namespace as the row type, which is how gtest finds it by argument-dependent lookup.
struct Digest {
  // Spelled as in kCorpusFiles, since ReadCorpusFile appends such a name to the corpus directory.
  const char* file;
  int level;
  // Bytes of the compressed stream, not of the corpus file.
  size_t size;
  // 64 lowercase hex digits; compare it as text, because == on two such pointers compares
  // addresses.
  const char* sha256;
};

// Four files at levels 0 to 4 give 20 rows. Within a file the size falls as the level rises, for
// example xml from 584340 to 522454.
inline const Digest kCorpusDigests[] = {
    {"dickens", 0, 3399205, "c10c13c1fce392a3920cb9c7932707298522c21208c560e5cb140caaea8d1346"},
    {"dickens", 1, 3314263, "fd84eafa9addfed48c98ec1f7f1ee2719c00306a7ae449cb15e5a9c80d1e244d"},
    {"dickens", 2, 3257956, "5f4d9b0770ec67a4caa1501f2dc3bc084004e46646864558a99ded17cbe37b65"},
    {"dickens", 3, 3210296, "d3f082e22a0ed68f080c0492bd217fad1806a57655bd69970e2fc2262626bea1"},
    {"dickens", 4, 3170798, "7c912024d47814893e30f029983b51d2154be5a88db89a17f9a586b409c8f545"},
    {"nci", 0, 2722434, "fa3c588a40b879d5bdde2cef0126feba41c6d5860920e231d5c788e2acfe1240"},
    {"nci", 1, 2571076, "43720244b70e480d3396183c20ef80f17702313ab70cbb83db4afb6e88c355a0"},
    {"nci", 2, 2501606, "a3e05f216dac8a18de9579ef331d1f18b0e1549f0dcd75bf473c354be3145821"},
    {"nci", 3, 2454351, "fd3ce34603e73d623a674956f72dc2b0dd5dc87c6a23aa6c848225e0c12d5a7c"},
    {"nci", 4, 2421200, "79b8d65f5da81ecd0cb6a6c6b211c38814009dc667be383d793a739bcd193aa4"},
    {"ooffice", 0, 2972361, "29a040d5e5a717bc305287d6bd6806dedf07e99e108f343f590bde29cb92d966"},
    {"ooffice", 1, 2957453, "9007b4cfd5ddc13ae09d94907369bedb16dd2a256ee28f87c3daf6b2551de32e"},
    {"ooffice", 2, 2948499, "b99e4d90e15ad64dbed3b5da2dadb40ad3ddf1b19de79ddbe30e3d72b803179e"},
    {"ooffice", 3, 2939055, "9852190bdc56c5ee1fc5e7f00c70eb463393b752faf0fe85a74e786e88902dc9"},
    {"ooffice", 4, 2933475, "6edc2ff5a72542b7190aaf304f65a71f0b51c8d0adf302c10aa6ee3fdb84af04"},
    {"xml", 0, 584340, "f67b91989c92f1980578866d6a338264ceef0c435c0ce52fa1a41a053e9af951"},
    {"xml", 1, 556773, "c352366ce9d8fe32ceca5a3759f731eaa3eb2d9477a85579a5b7f70ea76c9456"},
    {"xml", 2, 542350, "62c66d16b723ca60d7dd305d5d22b39d12af05762ec85c7a6730ee498c74d6b7"},
    {"xml", 3, 530825, "51f66af4ff7a131097e623459f3e12197d541210b1dd589d838671147185e910"},
    {"xml", 4, 522454, "2206325e7b85dc5be1866b2f2266911e1bf6e1c551044d3e889bea8b710b0e6e"},
};

// Names a case in ctest's listing, instead of gtest's dump of its bytes.
inline void PrintTo(const Digest& d, std::ostream* os) {
  *os << d.file << " at level " << d.level;
}

}  // namespace tavik::norix::testing

#endif  // NORIX_TESTS_CORPUS_DIGESTS_H
