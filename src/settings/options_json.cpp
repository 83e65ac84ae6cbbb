/*
 * Moves the scan options between a parsed settings object and ScanOptions in both directions,
 * checking the type of each member on the way in. read_options hands its "options" object to an
 * OptionReader, which sets the fields it can and adds a line to a shared refusal list for what it
 * can't. For saving, unknown_settings collects the members whose names are not in the key lists,
 * and options_json writes its `kept` argument after the members it builds. Reader, writer and key
 * lists must agree on the names.
 */
#include "settings/options_json.h"

#include <array>
#include <string_view>

namespace qvr {

namespace {

constexpr std::array<std::string_view, 5> TOP_KEYS = {"yr_path", "yara_path", "targets",
                                                      "output_dir", "options"};
// A new option belongs here as well as in read_options and options_json. Left out of this list, it
// would count as unknown, and its old value, passed back as `kept`, would overwrite the newly set
// one.
constexpr std::array<std::string_view, 10> OPTION_KEYS = {
    "exclusions",        "skip_larger",       "timeout_seconds", "threads",
    "cpu_limit",         "path_as_namespace", "defines",         "ignore_invalid_rules",
    "disabled_warnings", "relaxed_re_syntax"};

template <std::size_t N>
bool known(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (std::string_view k : keys)
        if (k == key) return true;
    return false;
}

class OptionReader {
  public:
    OptionReader(const SettingsJson& object, std::vector<std::string>& refused)
        : object_(object), refused_(refused) {}

    // Null means unset, as options_json writes it for an empty optional, so it is passed over
    // without a refusal. Negative numbers and fractions such as 4.0 are refused, since the parser
    // doesn't store them as unsigned.
    template <class T>
    void number(const char* key, std::optional<T>& field) {
        const SettingsJson* value = find(key);
        if (!value || value->is_null()) return;
        if (!value->is_number_unsigned()) {
            refuse(key, "not a whole number of 0 or more");
            return;
        }
        const auto n = value->get<std::uint64_t>();
        // Compared at 64 bits before the cast narrows it: with a 32-bit T, 4294967296 would
        // otherwise become 0.
        if (n > std::numeric_limits<T>::max()) {
            refuse(key, "too large");
            return;
        }
        field = static_cast<T>(n);
    }

    void flag(const char* key, bool& field) {
        const SettingsJson* value = find(key);
        if (!value) return;
        if (!value->is_boolean()) {
            refuse(key, "not true or false");
            return;
        }
        field = value->get<bool>();
    }

    // A list replaces the whole field, even when it is empty; a value that is not a list leaves
    // the field alone. Bad entries drop out singly: ["a", 5, "b"] gives "a" and "b" and refuses
    // index 1, counted as in the file.
    void texts(const char* key, std::vector<std::string>& field) {
        const SettingsJson* value = find(key);
        if (!value) return;
        if (!value->is_array()) {
            refuse(key, "not a list");
            return;
        }
        std::vector<std::string> items;
        for (std::size_t i = 0; i < value->size(); ++i) {
            const SettingsJson& item = (*value)[i];
            if (!item.is_string() ||
                item.get_ref<const std::string&>().find('\0') != std::string::npos) {
                refuse(std::string(key) + "[" + std::to_string(i) + "]", "not text");
                continue;
            }
            items.push_back(item.get<std::string>());
        }
        field = std::move(items);
    }

    void defines(std::vector<ExternalVariable>& field) {
        const SettingsJson* value = find("defines");
        if (!value) return;
        if (!value->is_array()) {
            refuse("defines", "not a list");
            return;
        }
        std::vector<ExternalVariable> items;
        for (std::size_t i = 0; i < value->size(); ++i) {
            const SettingsJson& item = (*value)[i];
            const std::string name = "defines[" + std::to_string(i) + "]";
            // Gives null for an item that is not an object, a missing member or a non-string, so
            // the one test below covers them all. The pointers refer into the parsed JSON and copy
            // nothing.
            const auto text_member = [&](const char* member) -> const std::string* {
                if (!item.is_object()) return nullptr;
                const auto it = item.find(member);
                return it != item.end() && it->is_string() ? &it->get_ref<const std::string&>()
                                                           : nullptr;
            };
            const std::string* var = text_member("name");
            const std::string* type = text_member("type");
            const std::string* text = text_member("value");
            const auto kind = type ? variable_type_named(*type) : std::nullopt;
            // The value must be a JSON string whatever the type: "5" passes for an integer, a bare
            // 5 is refused.
            if (!var || !text || !kind) {
                refuse(name, "not a variable (name, type text|integer|number|boolean, value)");
                continue;
            }
            items.push_back({*var, *kind, *text});
        }
        field = std::move(items);
    }

  private:
    // Null here means the key is absent. A key present with JSON null is still returned, and flag,
    // texts and defines refuse it.
    const SettingsJson* find(const char* key) const {
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    void refuse(const std::string& key, const char* why) {
        refused_.push_back("options." + key + ": " + why);
    }

    const SettingsJson& object_;
    std::vector<std::string>& refused_;
};

}  // namespace

void read_options(const SettingsJson& object, ScanOptions& options,
                  std::vector<std::string>& refused) {
    const auto it = object.find("options");
    if (it == object.end() || it->is_null()) return;
    if (!it->is_object()) {
        refused.push_back("options: not an object");
        return;
    }
    OptionReader reader(*it, refused);
    reader.texts("exclusions", options.exclusions);
    reader.number("skip_larger", options.skip_larger);
    reader.number("timeout_seconds", options.timeout_seconds);
    reader.number("threads", options.threads);
    reader.number("cpu_limit", options.cpu_limit);
    reader.flag("path_as_namespace", options.path_as_namespace);
    reader.defines(options.defines);
    reader.flag("ignore_invalid_rules", options.ignore_invalid_rules);
    reader.texts("disabled_warnings", options.disabled_warnings);
    reader.flag("relaxed_re_syntax", options.relaxed_re_syntax);
}

// Once any() holds, all ten members are written, unset numbers as null; otherwise the object holds
// `kept` alone.
SettingsJson options_json(const ScanOptions& o, const SettingsJson& kept) {
    if (!o.any() && kept.empty()) return nullptr;
    SettingsJson object = SettingsJson::object();
    if (o.any()) {
        object["exclusions"] = o.exclusions;
        object["skip_larger"] = o.skip_larger ? SettingsJson(*o.skip_larger) : SettingsJson();
        object["timeout_seconds"] =
            o.timeout_seconds ? SettingsJson(*o.timeout_seconds) : SettingsJson();
        object["threads"] = o.threads ? SettingsJson(*o.threads) : SettingsJson();
        object["cpu_limit"] = o.cpu_limit ? SettingsJson(*o.cpu_limit) : SettingsJson();
        object["path_as_namespace"] = o.path_as_namespace;
        SettingsJson defines = SettingsJson::array();
        for (const ExternalVariable& v : o.defines)
            defines.push_back(
                {{"name", v.name}, {"type", variable_type_name(v.type)}, {"value", v.value}});
        object["defines"] = std::move(defines);
        object["ignore_invalid_rules"] = o.ignore_invalid_rules;
        object["disabled_warnings"] = o.disabled_warnings;
        object["relaxed_re_syntax"] = o.relaxed_re_syntax;
    }
    // Runs last so that these members follow the known ones; a key already present would be
    // overwritten.
    for (const auto& [key, value] : kept.items()) object[key] = value;
    return object;
}

UnknownSettings unknown_settings(const SettingsJson& object) {
    UnknownSettings unknown;
    if (!object.is_object()) return unknown;
    for (const auto& [key, value] : object.items())
        if (!known(TOP_KEYS, key)) unknown.top[key] = value;
    // "options" is a known key, so it never lands in `top`; its unknown members are gathered here,
    // and a value that is not an object is not carried over at all.
    const auto it = object.find("options");
    if (it != object.end() && it->is_object()) {
        for (const auto& [key, value] : it->items())
            if (!known(OPTION_KEYS, key)) unknown.options[key] = value;
    }
    return unknown;
}

}  // namespace qvr
