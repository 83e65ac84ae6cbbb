/*
 * Packs a RuleHit into a compact run of bytes and unpacks it. encode_hit appends the fields in a
 * fixed order through the put_ functions, and decode_hit reads them in the same order through a
 * Reader, so a change to one side must be made to the other. Hit fields are not named in the
 * bytes: order, counts, type bytes and flag bytes say what comes next. A Reader that has gone bad
 * stays bad, which lets decode_hit check once at the end.
 */
#include "scan/hit_encoding.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qvr {

namespace {

// The values are written as bytes by put_meta and read back by read_meta, so renumbering or
// reordering them changes the format.
enum class MetaType : std::uint8_t { null, boolean, integer, real, text, bytes };

// They share one byte: the first byte of a hit uses only kHasNamespace, the one in each string the
// other two.
enum Flags : std::uint8_t { kHasNamespace = 1, kHasXorKey = 2, kHasPlaintext = 4 };

// Seven bits to a byte, lowest first, the top bit set while more follow: 300 becomes AC 02, and a
// value below 128 takes one byte.
void put_number(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void put_text(std::string& out, std::string_view text) {
    put_number(out, text.size());
    out.append(text);
}

// Reads what the put_ functions wrote; any step past the end or out of shape makes it bad.
class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool bad() const { return bad_; }
    bool at_end() const { return at_ == in_.size(); }

    std::uint64_t number() {
        std::uint64_t value = 0;
        // With shifts 0 to 63 at most ten bytes are read, which is what 64 bits need; running out
        // of input or of shifts leaves the loop and marks the record bad.
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= in_.size()) break;
            const auto byte = static_cast<unsigned char>(in_[at_++]);
            value |= std::uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return value;
        }
        bad_ = true;
        return 0;
    }
    std::uint8_t byte() {
        if (at_ >= in_.size()) {
            bad_ = true;
            return 0;
        }
        return static_cast<std::uint8_t>(in_[at_++]);
    }
    std::string text() {
        const std::uint64_t size = number();
        // Compares with the bytes left: at_ never passes the end, so the subtraction cannot wrap,
        // whereas at_ + size could.
        if (bad_ || size > in_.size() - at_) {
            bad_ = true;
            return {};
        }
        std::string out(in_.substr(at_, static_cast<std::size_t>(size)));
        at_ += static_cast<std::size_t>(size);
        return out;
    }
    // A count of items that each take at least one byte: no more than the bytes left.
    std::size_t count() {
        const std::uint64_t n = number();
        if (n > in_.size() - at_) bad_ = true;
        // A bad count gives 0, so the caller's loop does not start.
        return bad_ ? 0 : static_cast<std::size_t>(n);
    }

  private:
    std::string_view in_;
    std::size_t at_ = 0;
    bool bad_ = false;
};

void put_meta(std::string& out, const MetaValue& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out.push_back(static_cast<char>(MetaType::null));
            } else if constexpr (std::is_same_v<T, bool>) {
                out.push_back(static_cast<char>(MetaType::boolean));
                out.push_back(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out.push_back(static_cast<char>(MetaType::integer));
                // Zig-zag: a small negative number stays small.
                const auto u = static_cast<std::uint64_t>(v);
                // 0, -1, 1, -2 become 0, 1, 2, 3: the doubled value is XORed with all ones when v
                // is negative.
                put_number(out, (u << 1) ^ (v < 0 ? ~std::uint64_t(0) : 0));
            } else if constexpr (std::is_same_v<T, double>) {
                out.push_back(static_cast<char>(MetaType::real));
                // The double's own bytes in the machine's order: they read back right only where
                // doubles are laid out the same.
                char raw[sizeof(double)];
                std::memcpy(raw, &v, sizeof raw);
                out.append(raw, sizeof raw);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.push_back(static_cast<char>(MetaType::text));
                put_text(out, v);
            } else {
                out.push_back(static_cast<char>(MetaType::bytes));
                put_text(out, v.bytes);
            }
        },
        value);
}

MetaValue read_meta(Reader& in) {
    switch (static_cast<MetaType>(in.byte())) {
        case MetaType::null:
            return std::monostate{};
        case MetaType::boolean:
            return in.byte() != 0;
        case MetaType::integer: {
            const std::uint64_t z = in.number();
            // Undoes the zig-zag: ~(z & 1) + 1 is all ones for an odd z and 0 for an even one, so
            // 1 gives 0 ^ all ones = -1, and 2 gives 1 ^ 0 = 1.
            return static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
        }
        case MetaType::real: {
            char raw[sizeof(double)];
            for (char& c : raw) c = static_cast<char>(in.byte());
            double v = 0;
            std::memcpy(&v, raw, sizeof v);
            return v;
        }
        case MetaType::text:
            return in.text();
        case MetaType::bytes:
            return MetaBytes{in.text()};
    }
    in.byte();  // past the end: marks the record bad
    return std::monostate{};
}

}  // namespace

void encode_hit(std::string& out, const RuleHit& hit) {
    // Written even when 0, so an encoded hit is never empty and decode_hit can take empty bytes as
    // no hit.
    out.push_back(static_cast<char>(hit.rule_namespace ? kHasNamespace : 0));
    if (hit.rule_namespace) put_text(out, *hit.rule_namespace);
    put_number(out, hit.tags.size());
    for (const std::string& tag : hit.tags) put_text(out, tag);
    put_number(out, hit.meta.size());
    for (const MetaEntry& entry : hit.meta) {
        put_text(out, entry.key);
        put_meta(out, entry.value);
    }
    put_number(out, hit.strings.size());
    for (const PatternMatch& m : hit.strings) {
        put_text(out, m.identifier);
        put_number(out, m.offset);
        put_text(out, m.data);
        out.push_back(
            static_cast<char>((m.xor_key ? kHasXorKey : 0) | (m.plaintext ? kHasPlaintext : 0)));
        if (m.xor_key) out.push_back(static_cast<char>(*m.xor_key));
        if (m.plaintext) put_text(out, *m.plaintext);
    }
    put_number(out, hit.strings_not_shown);
}

std::optional<RuleHit> decode_hit(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    Reader in(bytes);
    RuleHit hit;
    if (in.byte() & kHasNamespace) hit.rule_namespace = in.text();
    for (std::size_t n = in.count(); n > 0 && !in.bad(); --n) hit.tags.push_back(in.text());
    for (std::size_t n = in.count(); n > 0 && !in.bad(); --n) {
        MetaEntry entry;
        entry.key = in.text();
        entry.value = read_meta(in);
        hit.meta.push_back(std::move(entry));
    }
    for (std::size_t n = in.count(); n > 0 && !in.bad(); --n) {
        PatternMatch m;
        m.identifier = in.text();
        m.offset = in.number();
        m.data = in.text();
        const std::uint8_t flags = in.byte();
        if (flags & kHasXorKey) m.xor_key = in.byte();
        if (flags & kHasPlaintext) m.plaintext = in.text();
        hit.strings.push_back(std::move(m));
    }
    hit.strings_not_shown = in.number();
    // Bytes left over fail as well, so `bytes` must hold exactly one hit.
    if (in.bad() || !in.at_end()) return std::nullopt;
    return hit;
}

}  // namespace qvr
