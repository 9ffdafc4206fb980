#include "prompter/SpokenForms.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace vantory::SpokenForms {

namespace {

const char* const ones[] = {"zero",    "one",     "two",       "three",    "four",     "five",    "six",
                            "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
                            "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
const char* const tens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

std::string belowThousand(unsigned n, bool withAnd) {
    std::string s;
    if (n >= 100) {
        s = std::string(ones[n / 100]) + " hundred";
        n %= 100;
        if (n == 0) return s;
        s += withAnd ? " and " : " ";
    }
    if (n < 20) return s + ones[n];
    s += tens[n / 10];
    if (n % 10) s += std::string(" ") + ones[n % 10];
    return s;
}

Form words(const std::string& s) {
    Form f;
    std::istringstream in(s);
    for (std::string w; in >> w;) f.push_back(w);
    return f;
}

Form join(std::initializer_list<Form> parts) {
    Form f;
    for (const auto& p : parts) f.insert(f.end(), p.begin(), p.end());
    return f;
}

bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); }

uint64_t value(std::string_view digits) {
    uint64_t n = 0;
    for (char c : digits) n = n * 10 + static_cast<uint64_t>(c - '0');
    return n;
}

Form digitWords(std::string_view digits) {
    Form f;
    for (char c : digits) f.push_back(ones[c - '0']);
    return f;
}

void addUnique(std::vector<Form>& forms, Form f) {
    if (f.empty()) return;
    if (std::find(forms.begin(), forms.end(), f) == forms.end()) forms.push_back(std::move(f));
}

// The ways to say a whole number as written (without sign or ending): as a cardinal, with
// "and", as a year, and digit by digit for codes.
std::vector<Form> integerForms(std::string_view digits) {
    std::vector<Form> out;
    if (!allDigits(digits) || digits.size() > 12) return out;
    const uint64_t n = value(digits);
    if (digits.size() > 1 && digits[0] == '0') {
        addUnique(out, digitWords(digits));
        return out;
    }
    addUnique(out, words(cardinal(n)));
    const bool year = digits.size() == 4 && ((n >= 1100 && n <= 1999) || (n >= 2001 && n <= 2099));
    if (year) {
        const unsigned hi = static_cast<unsigned>(n / 100), lo = static_cast<unsigned>(n % 100);
        std::string s = belowThousand(hi, false);
        if (lo == 0) s += " hundred";
        else if (lo < 10) s += std::string(" oh ") + ones[lo];
        else s += " " + belowThousand(lo, false);
        // "twenty twenty six" is how most say a year of this century, so it comes first.
        if (n >= 2010) out.insert(out.begin(), words(s));
        else addUnique(out, words(s));
    }
    addUnique(out, words(cardinal(n, true)));
    if (digits.size() >= 3 && digits.size() <= 6 && !year) addUnique(out, digitWords(digits));
    return out;
}

// A decimal or a plain number: "3.5" is "three point five"; "0.5" also "point five".
std::vector<Form> numberForms(std::string_view core) {
    // Nobody reads out a longer one, and its form would cost the aligner its length.
    if (core.size() > 40) return {};
    const size_t point = core.find('.');
    if (point == std::string_view::npos) return integerForms(core);
    const std::string_view whole = core.substr(0, point), fraction = core.substr(point + 1);
    std::vector<Form> out;
    if (!allDigits(fraction) || (!whole.empty() && !allDigits(whole))) return out;
    for (const auto& w : integerForms(whole.empty() ? "0" : whole)) {
        addUnique(out, join({w, {"point"}, digitWords(fraction)}));
        if (out.size() >= 2) break;
    }
    if (whole.find_first_not_of('0') == std::string_view::npos) addUnique(out, join({{"point"}, digitWords(fraction)}));
    return out;
}

struct Unit {
    const char* key;
    const char* forms[4];
};

const Unit units[] = {
    {"ghz", {"gigahertz"}},
    {"mhz", {"megahertz"}},
    {"khz", {"kilohertz"}},
    {"hz", {"hertz"}},
    {"gb", {"gigabytes", "gigabyte", "gigs", "g b"}},
    {"mb", {"megabytes", "megabyte", "m b"}},
    {"tb", {"terabytes", "terabyte", "t b"}},
    {"kb", {"kilobytes", "k b"}},
    {"kg", {"kilograms", "kilos", "kilogram", "k g"}},
    {"g", {"grams", "gram", "g"}},
    {"mg", {"milligrams", "m g"}},
    {"km", {"kilometers", "kilometer", "k m"}},
    {"cm", {"centimeters", "centimeter", "c m"}},
    {"mm", {"millimeters", "millimeter", "m m"}},
    {"m", {"meters", "meter", "m"}},
    {"ml", {"milliliters", "milliliter", "m l"}},
    {"l", {"liters", "liter", "l"}},
    {"db", {"decibels", "decibel", "d b"}},
    {"w", {"watts", "watt", "w"}},
    {"kw", {"kilowatts", "kilowatt", "k w"}},
    {"v", {"volts", "volt", "v"}},
    {"mph", {"miles per hour", "m p h"}},
    {"kph", {"kilometers per hour", "k p h"}},
    {"h", {"hours", "hour", "h"}},
    {"hr", {"hours", "hour"}},
    {"hrs", {"hours"}},
    {"min", {"minutes", "minute"}},
    {"mins", {"minutes"}},
    {"s", {"seconds", "second", "s"}},
    {"sec", {"seconds", "second"}},
    {"ms", {"milliseconds", "millisecond", "m s"}},
    {"fps", {"frames per second", "f p s"}},
    {"mp", {"megapixels", "m p"}},
    {"ft", {"feet", "foot"}},
    {"lb", {"pounds", "pound"}},
    {"lbs", {"pounds"}},
    {"oz", {"ounces", "ounce"}},
    {"x", {"times", "x"}},
    {"k", {"k", "thousand"}},
};

const Unit* findUnit(std::string_view key) {
    for (const auto& u : units) {
        if (key == u.key) return &u;
    }
    return nullptr;
}

std::vector<Form> unitForms(const Unit& u) {
    std::vector<Form> out;
    for (const char* f : u.forms) {
        if (f) addUnique(out, words(f));
    }
    return out;
}

// Words said for a script abbreviation, whatever comes before it.
const std::map<std::string, std::vector<const char*>, std::less<>>& abbreviations() {
    static const std::map<std::string, std::vector<const char*>, std::less<>> table = {
        {"dr", {"doctor", "drive"}},
        {"mr", {"mister"}},
        {"mrs", {"missus", "misses"}},
        {"ms", {"miss", "m s"}},
        {"prof", {"professor"}},
        {"st", {"saint", "street"}},
        {"vs", {"versus", "v s"}},
        {"etc", {"et cetera", "etcetera"}},
        {"e.g.", {"for example", "e g"}},
        {"i.e.", {"that is", "i e"}},
        {"a.m.", {"a m"}},
        {"p.m.", {"p m"}},
        {"u.s.", {"u s", "united states"}},
        {"u.k.", {"u k"}},
        {"approx", {"approximately"}},
        {"incl", {"including"}},
        {"dept", {"department"}},
        {"fig", {"figure"}},
        {"ca", {"circa"}},
        {"&", {"and"}},
    };
    return table;
}

// Said this way only when written with a full stop: "No. 12", "Sept. 3rd".
const std::map<std::string, std::vector<const char*>, std::less<>>& periodAbbreviations() {
    static const std::map<std::string, std::vector<const char*>, std::less<>> table = {
        {"no", {"number"}},        {"jan", {"january"}},     {"feb", {"february"}},  {"mar", {"march"}},
        {"apr", {"april"}},        {"jun", {"june"}},        {"jul", {"july"}},      {"aug", {"august"}},
        {"sep", {"september"}},    {"sept", {"september"}},  {"oct", {"october"}},   {"nov", {"november"}},
        {"dec", {"december"}},     {"mon", {"monday"}},      {"tue", {"tuesday"}},   {"tues", {"tuesday"}},
        {"wed", {"wednesday"}},    {"thu", {"thursday"}},    {"thurs", {"thursday"}}, {"fri", {"friday"}},
        {"sat", {"saturday"}},     {"sun", {"sunday"}},      {"min", {"minutes"}},   {"hr", {"hour"}},
        {"ave", {"avenue"}},       {"rd", {"road"}},         {"jr", {"junior"}},     {"sr", {"senior"}},
    };
    return table;
}

}  // namespace

std::string cardinal(uint64_t n, bool withAnd) {
    if (n == 0) return "zero";
    static const char* const scales[] = {"", " thousand", " million", " billion"};
    std::vector<std::string> groups;
    int scale = 0;
    unsigned lowest = static_cast<unsigned>(n % 1000);
    while (n > 0 && scale < 4) {
        const unsigned g = static_cast<unsigned>(n % 1000);
        if (g) groups.insert(groups.begin(), belowThousand(g, withAnd) + scales[scale]);
        n /= 1000;
        ++scale;
    }
    std::string s;
    for (size_t i = 0; i < groups.size(); ++i) {
        // "two thousand and six": British readers join a last group below a hundred with "and".
        const bool last = i + 1 == groups.size();
        s += i == 0 ? "" : (withAnd && last && lowest < 100 && lowest > 0 ? " and " : " ");
        s += groups[i];
    }
    return s;
}

std::string ordinal(uint64_t n) {
    std::string s = cardinal(n);
    const size_t space = s.rfind(' ');
    std::string last = s.substr(space == std::string::npos ? 0 : space + 1);
    s.erase(space == std::string::npos ? 0 : space + 1);
    static const std::map<std::string, std::string> irregular = {{"one", "first"},   {"two", "second"}, {"three", "third"},
                                                                  {"five", "fifth"}, {"eight", "eighth"}, {"nine", "ninth"},
                                                                  {"twelve", "twelfth"}};
    if (auto it = irregular.find(last); it != irregular.end()) return s + it->second;
    if (last.back() == 'y') return s + last.substr(0, last.size() - 1) + "ieth";
    return s + last + "th";
}

bool isNumberToken(std::string_view t) {
    if (!t.empty() && (t[0] == '$' || t.rfind("\xE2\x82\xAC", 0) == 0 || t.rfind("\xC2\xA3", 0) == 0)) return true;
    return !t.empty() && t[0] >= '0' && t[0] <= '9';
}

std::vector<Form> formsOf(std::string_view t, const Context& context) {
    std::vector<Form> out;
    if (t.empty()) return out;
    if (isNumberToken(t)) {
        // Currency sign, then the number, then an ending: %, an ordinal, a decade's s, a unit.
        std::string currency, currencies;
        std::string_view rest = t;
        if (rest[0] == '$') {
            currency = "dollar";
            rest.remove_prefix(1);
        } else if (rest.rfind("\xE2\x82\xAC", 0) == 0) {
            currency = "euro";
            rest.remove_prefix(3);
        } else if (rest.rfind("\xC2\xA3", 0) == 0) {
            currency = "pound";
            rest.remove_prefix(2);
        }
        size_t end = 0;
        while (end < rest.size() && ((rest[end] >= '0' && rest[end] <= '9') || rest[end] == '.' || rest[end] == ':')) ++end;
        std::string_view core = rest.substr(0, end), ending = rest.substr(end);
        while (!core.empty() && (core.back() == '.' || core.back() == ':')) core.remove_suffix(1);
        if (core.empty()) return out;
        if (const size_t colon = core.find(':'); colon != std::string_view::npos) {
            // A time of day: "9:30" is "nine thirty", "9:05" "nine oh five", "10:00" "ten" or "ten o'clock".
            const std::string_view h = core.substr(0, colon), m = core.substr(colon + 1);
            if (!allDigits(h) || !allDigits(m) || m.size() != 2) return out;
            const Form hour = words(cardinal(value(h)));
            const unsigned minutes = static_cast<unsigned>(value(m));
            if (minutes == 0) {
                addUnique(out, hour);
                addUnique(out, join({hour, {"o'clock"}}));
            } else if (minutes < 10) {
                addUnique(out, join({hour, {"oh", ones[minutes]}}));
            } else {
                addUnique(out, join({hour, words(belowThousand(minutes, false))}));
            }
            return out;
        }
        std::vector<Form> number = numberForms(core);
        if (number.empty()) return out;
        const bool one = core == "1";
        if (!currency.empty()) {
            currencies = currency + (one ? "" : "s");
            const size_t point = core.find('.');
            const auto wholeForms = point == std::string_view::npos ? std::vector<Form>{} : integerForms(core.substr(0, point));
            if (!wholeForms.empty() && core.size() - point - 1 == 2) {
                const Form whole = wholeForms.front();
                const Form cents = integerForms(core.substr(point + 1 + (core[point + 1] == '0' ? 1 : 0))).front();
                const Form money = {core.substr(0, point) == "1" ? currency : currency + "s"};
                addUnique(out, join({whole, money, cents}));
                addUnique(out, join({whole, cents}));
                addUnique(out, join({whole, money, {"and"}, cents, {"cents"}}));
                addUnique(out, join({{currency}, number.front()}));
                addUnique(out, join({number.front(), {currencies}}));
            } else {
                for (const auto& n : number) {
                    addUnique(out, join({n, {currencies}}));
                    addUnique(out, join({{currency}, n}));
                }
            }
        } else if (ending.empty()) {
            out = number;
        } else if (ending == "%") {
            for (const auto& n : number) {
                addUnique(out, join({n, {"percent"}}));
                addUnique(out, join({n, {"per", "cent"}}));
            }
        } else if ((ending == "st" || ending == "nd" || ending == "rd" || ending == "th") && allDigits(core)) {
            addUnique(out, words(ordinal(value(core))));
        } else if (ending == "s" && allDigits(core)) {
            // A decade: "1990s" is "nineteen nineties".
            for (const auto& n : number) {
                Form f = n;
                std::string& last = f.back();
                if (last.back() == 'y') last = last.substr(0, last.size() - 1) + "ies";
                else last += "s";
                addUnique(out, f);
            }
        } else if (const Unit* unit = findUnit(ending)) {
            for (const auto& u : unitForms(*unit)) {
                for (size_t i = 0; i < std::min<size_t>(2, number.size()); ++i) addUnique(out, join({number[i], u}));
            }
        }
        if (out.size() > maximumForms) out.resize(maximumForms);
        return out;
    }
    if (context.afterNumber) {
        if (const Unit* unit = findUnit(t)) out = unitForms(*unit);
    }
    if (auto it = abbreviations().find(t); it != abbreviations().end()) {
        for (const char* f : it->second) addUnique(out, words(f));
    }
    if (context.followedByPeriod) {
        if (auto it = periodAbbreviations().find(t); it != periodAbbreviations().end()) {
            for (const char* f : it->second) addUnique(out, words(f));
        }
    }
    // An acronym is read letter by letter: "BA" is "b a".
    const bool letters = std::all_of(t.begin(), t.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (out.empty() && context.allCapitals && letters && t.size() >= 2 && t.size() <= 5) {
        Form f;
        for (char c : t) f.push_back(std::string(1, c));
        addUnique(out, f);
    }
    if (out.size() > maximumForms) out.resize(maximumForms);
    return out;
}

}  // namespace vantory::SpokenForms
