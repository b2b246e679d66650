#include "archive/deflate_splice.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace orvanta {

namespace {

constexpr unsigned k_max_code_length = 15;
constexpr unsigned k_litlen_symbols = 288;
// Bits looked up at once. Longer codes, rare by construction, are decoded a
// bit at a time.
constexpr unsigned k_litlen_table_bits = 10;
constexpr unsigned k_distance_table_bits = 8;
constexpr unsigned k_precode_table_bits = 7;
static_assert(k_distance_table_bits <= k_litlen_table_bits &&
              k_precode_table_bits <= k_litlen_table_bits);
constexpr size_t k_max_stored = 65535;

constexpr uint8_t k_length_extra_bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                             1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                             4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t k_distance_extra_bits[30] = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the precode.
constexpr uint8_t k_precode_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};

Error not_one_stream() {
  return Error::message("compressed block is not a complete deflate stream");
}

// Reads a raw deflate stream, least significant bit first. Past the end of
// the data it reads zeros, as far as a refill looks ahead.
class BitReader {
public:
  BitReader(const uint8_t* data, size_t size)
      : m_begin(data), m_next(data), m_end(data + size) {}

  // At least 56 bits ready. False once bits past the end have been taken.
  bool refill() {
    if (m_end - m_next >= 8) {
      // Whole bytes up to 56 or more bits. The bits loaded above those are
      // the stream's next ones, which the next refill loads again in place.
      uint64_t word;
      std::memcpy(&word, m_next, sizeof word);
      if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
      m_buffer |= word << m_bits;
      m_next += (63 - m_bits) / 8;
      m_bits |= 56;
      return true;
    }
    if (m_next == m_end && m_beyond * 8 > m_bits)
      return false;
    while (m_bits <= 56) {
      uint64_t byte = 0;
      if (m_next < m_end)
        byte = *m_next++;
      else
        ++m_beyond;
      m_buffer |= byte << m_bits;
      m_bits += 8;
    }
    return true;
  }

  uint64_t bits() const { return m_buffer; }
  unsigned available() const { return m_bits; }
  void consume(unsigned count) {
    m_buffer >>= count;
    m_bits -= count;
  }
  unsigned take(unsigned count) {
    auto value = static_cast<unsigned>(m_buffer & ((1u << count) - 1));
    consume(count);
    return value;
  }
  // Bits taken so far.
  uint64_t position() const {
    return (static_cast<uint64_t>(m_next - m_begin) + m_beyond) * 8 - m_bits;
  }
  // Goes on from the byte `offset`, which lies within the data or at its end.
  void seek(size_t offset) {
    m_next = m_begin + offset;
    m_buffer = 0;
    m_bits = 0;
    m_beyond = 0;
  }

private:
  const uint8_t* m_begin;
  const uint8_t* m_next;
  const uint8_t* m_end;
  // Bits above m_bits are zero or the stream's next ones.
  uint64_t m_buffer = 0;
  unsigned m_bits = 0;
  unsigned m_beyond = 0; // zero bytes read past the end
};

enum class SymbolKind : uint8_t { Literal, Length, EndOfBlock, Distance, Slow };

// What the next bits hold: a symbol, the bits that its code and its extra
// bits take, and what it is. Slow: a longer code, or no code at all.
struct Entry {
  uint16_t symbol = 0;
  uint8_t bits = 0;
  SymbolKind kind = SymbolKind::Slow;
};

// Kind and extra bits of a symbol of each code; Slow for a symbol that no
// valid stream uses.
struct Meaning {
  SymbolKind kind;
  unsigned extra_bits;
};

Meaning litlen_meaning(unsigned symbol) {
  if (symbol < 256)
    return {SymbolKind::Literal, 0};
  if (symbol == 256)
    return {SymbolKind::EndOfBlock, 0};
  if (symbol < 286)
    return {SymbolKind::Length, k_length_extra_bits[symbol - 257]};
  return {SymbolKind::Slow, 0};
}

Meaning distance_meaning(unsigned symbol) {
  if (symbol < 30)
    return {SymbolKind::Distance, k_distance_extra_bits[symbol]};
  return {SymbolKind::Slow, 0};
}

Meaning precode_meaning(unsigned /*symbol*/) {
  return {SymbolKind::Literal, 0};
}

using MeaningOf = Meaning (*)(unsigned);

// One canonical Huffman code: a table indexed by the next `table_bits` bits
// for the short codes, and the counts per length and the symbols in code
// order for decoding the long ones.
struct Code {
  unsigned table_bits = 0;
  MeaningOf meaning = nullptr;
  std::array<Entry, 1u << k_litlen_table_bits> table;
  std::array<uint16_t, k_max_code_length + 1> count{};
  std::array<uint16_t, k_litlen_symbols> symbols{};

  // False when the lengths are over-subscribed. An incomplete code is
  // accepted: the bits that are no code fail when they are met.
  bool build(const uint8_t* lengths, unsigned symbol_count, unsigned bits,
             MeaningOf meaning_of) {
    table_bits = bits;
    meaning = meaning_of;
    count.fill(0);
    for (unsigned s = 0; s < symbol_count; ++s)
      ++count[lengths[s]];
    count[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= k_max_code_length; ++len) {
      left = 2 * left - count[len];
      if (left < 0)
        return false;
    }
    std::array<uint16_t, k_max_code_length + 2> offset{};
    for (unsigned len = 1; len <= k_max_code_length; ++len)
      offset[len + 1] = static_cast<uint16_t>(offset[len] + count[len]);
    for (unsigned s = 0; s < symbol_count; ++s)
      if (lengths[s] != 0)
        symbols[offset[lengths[s]]++] = static_cast<uint16_t>(s);

    std::fill_n(table.begin(), size_t{1} << table_bits, Entry{});
    unsigned code = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= table_bits; ++len) {
      for (unsigned i = 0; i < count[len]; ++i, ++code) {
        unsigned symbol = symbols[index++];
        Meaning m = meaning(symbol);
        if (m.kind == SymbolKind::Slow)
          continue;
        Entry entry{static_cast<uint16_t>(symbol),
                    static_cast<uint8_t>(len + m.extra_bits), m.kind};
        // The stream holds codes from their first bit on: the table is
        // indexed by the code's bits reversed.
        unsigned reversed = 0;
        for (unsigned b = 0; b < len; ++b)
          reversed |= ((code >> b) & 1u) << (len - 1 - b);
        for (unsigned at = reversed; at < (1u << table_bits); at += 1u << len)
          table[at] = entry;
      }
      code <<= 1;
    }
    return true;
  }

  // The entry for the next bits, long codes included; kind Slow when they
  // are no code of a valid stream.
  Entry lookup(uint64_t bits) const {
    Entry entry = table[bits & ((1u << table_bits) - 1)];
    if (entry.kind != SymbolKind::Slow)
      return entry;
    int first = 0;
    int index = 0;
    int value = 0;
    for (unsigned len = 1; len <= k_max_code_length; ++len) {
      value |= static_cast<int>(bits & 1);
      bits >>= 1;
      if (value - first < count[len]) {
        unsigned symbol = symbols[index + value - first];
        Meaning m = meaning(symbol);
        return {static_cast<uint16_t>(symbol),
                static_cast<uint8_t>(len + m.extra_bits), m.kind};
      }
      index += count[len];
      first = (first + count[len]) << 1;
      value <<= 1;
    }
    return {};
  }
};

} // namespace

struct DeflateSplicer::Tables {
  Code fixed_litlen;
  Code fixed_distance;
  Code litlen;
  Code distance;
  Code precode;

  Tables() {
    uint8_t lengths[k_litlen_symbols];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    fixed_litlen.build(lengths, 288, k_litlen_table_bits, litlen_meaning);
    std::fill(lengths, lengths + 32, 5);
    fixed_distance.build(lengths, 32, k_distance_table_bits, distance_meaning);
  }

  bool read_dynamic_codes(BitReader& in);
  static bool skip_codes(BitReader& in, const Code& litlen,
                         const Code& distance);
};

bool DeflateSplicer::Tables::read_dynamic_codes(BitReader& in) {
  if (!in.refill())
    return false;
  unsigned litlen_count = in.take(5) + 257;
  unsigned distance_count = in.take(5) + 1;
  unsigned precode_count = in.take(4) + 4;
  if (litlen_count > 286 || distance_count > 30)
    return false;
  uint8_t precode_lengths[19] = {};
  for (unsigned i = 0; i < precode_count; ++i) {
    if (!in.refill())
      return false;
    precode_lengths[k_precode_order[i]] = static_cast<uint8_t>(in.take(3));
  }
  if (!precode.build(precode_lengths, 19, k_precode_table_bits,
                     precode_meaning))
    return false;

  uint8_t lengths[286 + 30];
  unsigned total = litlen_count + distance_count;
  unsigned n = 0;
  while (n < total) {
    if (!in.refill())
      return false;
    Entry entry = precode.lookup(in.bits());
    if (entry.kind == SymbolKind::Slow)
      return false;
    in.consume(entry.bits);
    unsigned repeat = 0;
    uint8_t value = 0;
    switch (entry.symbol) {
    case 16:
      if (n == 0)
        return false;
      value = lengths[n - 1];
      repeat = 3 + in.take(2);
      break;
    case 17: repeat = 3 + in.take(3); break;
    case 18: repeat = 11 + in.take(7); break;
    default:
      value = static_cast<uint8_t>(entry.symbol);
      repeat = 1;
      break;
    }
    if (repeat > total - n)
      return false;
    std::fill_n(lengths + n, repeat, value);
    n += repeat;
  }
  if (lengths[256] == 0)
    return false;
  return litlen.build(lengths, litlen_count, k_litlen_table_bits,
                      litlen_meaning) &&
         distance.build(lengths + litlen_count, distance_count,
                        k_distance_table_bits, distance_meaning);
}

// Takes the codes of one block up to its end-of-block code: each symbol's
// code and extra bits are skipped, nothing is copied.
bool DeflateSplicer::Tables::skip_codes(BitReader& reader, const Code& litlen,
                                        const Code& distance) {
  // A copy that lives in registers through the loop.
  BitReader in = reader;
  // A literal or a length takes at most 15 + 5 bits, a distance 15 + 13; a
  // refill gives 56, which serve several literals: two are taken per round.
  while (true) {
    if (in.available() < 35 && !in.refill())
      return false;
    Entry entry = litlen.lookup(in.bits());
    in.consume(entry.bits);
    if (entry.kind == SymbolKind::Literal) {
      entry = litlen.lookup(in.bits());
      in.consume(entry.bits);
      if (entry.kind == SymbolKind::Literal)
        continue;
    }
    if (entry.kind == SymbolKind::EndOfBlock)
      break;
    if (entry.kind != SymbolKind::Length)
      return false;
    if (in.available() < 28 && !in.refill())
      return false;
    Entry far = distance.lookup(in.bits());
    if (far.kind != SymbolKind::Distance)
      return false;
    in.consume(far.bits);
  }
  reader = in;
  return true;
}

DeflateSplicer::DeflateSplicer() : m_tables(std::make_unique<Tables>()) {}

DeflateSplicer::~DeflateSplicer() = default;

Result<size_t> DeflateSplicer::open_end(uint8_t* data, size_t size) {
  BitReader in(data, size);
  uint64_t last_header = 0; // bit offset of the final block's header
  while (true) {
    if (!in.refill())
      return not_one_stream();
    last_header = in.position();
    unsigned header = in.take(3);
    bool ok = false;
    switch (header >> 1) {
    case 0: {
      // Stored: LEN and its complement on the next byte boundary, then
      // LEN bytes.
      uint64_t at = (in.position() + 7) / 8;
      if (at + 4 > size)
        return not_one_stream();
      unsigned len = data[at] | (data[at + 1] << 8);
      unsigned complement = data[at + 2] | (data[at + 3] << 8);
      ok = len == (~complement & 0xffffu) && at + 4 + len <= size;
      if (ok)
        in.seek(static_cast<size_t>(at + 4 + len));
      break;
    }
    case 1:
      ok = Tables::skip_codes(in, m_tables->fixed_litlen,
                              m_tables->fixed_distance);
      break;
    case 2:
      ok = m_tables->read_dynamic_codes(in) &&
           Tables::skip_codes(in, m_tables->litlen, m_tables->distance);
      break;
    default: break;
    }
    if (!ok)
      return not_one_stream();
    if (header & 1)
      break;
  }
  uint64_t end = in.position(); // bit offset just past the final block
  if ((end + 7) / 8 != size)
    return not_one_stream();

  data[last_header / 8] &= static_cast<uint8_t>(~(1u << (last_header % 8)));

  // The empty stored block: three zero header bits (not final, stored), zero
  // bits up to the byte boundary, then LEN 0 and NLEN 0xffff.
  if (end % 8 != 0)
    data[end / 8] &= static_cast<uint8_t>((1u << (end % 8)) - 1);
  size_t padded = static_cast<size_t>((end + 3 + 7) / 8);
  for (size_t i = size; i < padded; ++i)
    data[i] = 0;
  static const uint8_t lengths[4] = {0x00, 0x00, 0xff, 0xff};
  std::memcpy(data + padded, lengths, sizeof lengths);
  return padded + sizeof lengths;
}

size_t stored_blocks_size(size_t size, bool final) {
  size_t blocks = (size + k_max_stored - 1) / k_max_stored;
  if (blocks == 0 && final)
    blocks = 1;
  return size + 5 * blocks;
}

size_t write_stored_blocks(const uint8_t* data, size_t size, bool final,
                           uint8_t* out) {
  uint8_t* start = out;
  while (size > 0 || (final && out == start)) {
    size_t n = std::min(size, k_max_stored);
    // The header's three bits (final flag, type 0) and the padding up to
    // the byte boundary, then LEN and NLEN.
    out[0] = final && n == size ? 1 : 0;
    out[1] = static_cast<uint8_t>(n);
    out[2] = static_cast<uint8_t>(n >> 8);
    out[3] = static_cast<uint8_t>(~n);
    out[4] = static_cast<uint8_t>(~n >> 8);
    if (n > 0)
      std::memcpy(out + 5, data, n);
    out += 5 + n;
    data += n;
    size -= n;
  }
  return static_cast<size_t>(out - start);
}

} // namespace orvanta
