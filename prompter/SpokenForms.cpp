/*
 * Turns a folded script token into the ways an English reader may say it, likeliest first. formsOf
 * sends tokens that start like a number to numberTokenForms, which splits off a sign and an ending
 * and hands the digits to readers for times, fractions, decimals and whole numbers. Other tokens
 * go through the unit and abbreviation tables, as the context allows, and then to letter-by-letter
 * spelling. Candidates are gathered in order of preference, so reordering the calls changes which
 * reading comes first and which are lost in the final cut to maximumForms. An empty result means
 * no special reading.
 */
#include "prompter/SpokenForms.h"

#include <algorithm>
#include <map>

namespace vantory::SpokenForms {

namespace {

// Indexed by the number itself, so the order is fixed: belowThousand reads it for 0 to 19,
// digitWords for single digits.
const char* const ones[] = {"zero",    "one",     "two",       "three",    "four",     "five",    "six",
                            "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
                            "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit. The first two entries are placeholders, since numbers below 20 come
// from `ones`.
const char* const tens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

// Needs n below 1000, because n / 100 indexes `ones`. 342 gives "three hundred forty two", or
// "three hundred and forty two" with `withAnd`.
std::string belowThousand(unsigned n, bool withAnd) {
    std::string s;
    if (n >= 100) {
        s = std::string(ones[n / 100]) + " hundred";
        n %= 100;
        // Without this return 300 would go on to ones[0] and become "three hundred zero". A plain
        // 0 skips the block and does give "zero".
        if (n == 0) return s;
        s += withAnd ? " and " : " ";
    }
    if (n < 20) return s + ones[n];
    s += tens[n / 10];
    if (n % 10) s += std::string(" ") + ones[n % 10];
    return s;
}

Form words(std::string_view s) {
    Form f;
    for (size_t at = 0; at < s.size();) {
        // When no space is left, find returns npos and min turns it into the end of the text, so
        // the last word is taken and the loop ends.
        const size_t space = std::min(s.find(' ', at), s.size());
        if (space > at) f.emplace_back(s.substr(at, space - at));
        at = space + 1;
    }
    return f;
}

Form join(std::initializer_list<Form> parts) {
    Form f;
    for (const auto& p : parts) f.insert(f.end(), p.begin(), p.end());
    return f;
}

// False for empty text, which lets callers reject a missing part, such as the fraction in "3.",
// with the same test.
bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); }

// Does not check for overflow or for other characters. Whole numbers reach it after the limit of
// 12 digits in integerForms, far below what 64 bits hold.
uint64_t value(std::string_view digits) {
    uint64_t n = 0;
    for (char c : digits) n = n * 10 + static_cast<uint64_t>(c - '0');
    return n;
}

// Each character indexes `ones`, so the text must hold digits and nothing else. "05" gives "zero
// five".
Form digitWords(std::string_view digits) {
    Form f;
    for (char c : digits) f.push_back(ones[c - '0']);
    return f;
}

// Keeps the first copy of a form, so a later duplicate never moves an earlier one down. Empty
// forms are dropped here, which lets callers pass on a yearForm that found nothing.
void addUnique(std::vector<Form>& forms, Form f) {
    if (f.empty()) return;
    if (std::find(forms.begin(), forms.end(), f) == forms.end()) forms.push_back(std::move(f));
}

// "1999" in pairs, as a year is said; nothing for a number that is no year.
Form yearForm(std::string_view digits) {
    if (digits.size() != 4 || !allDigits(digits)) return {};
    const unsigned n = static_cast<unsigned>(value(digits));
    // 1000 to 1009 and 2000 are left out, so they are said as counts. The lower bound also keeps
    // the first pair at 10 or more.
    if (!((n >= 1010 && n <= 1999) || (n >= 2001 && n <= 2099))) return {};
    const unsigned hi = n / 100, lo = n % 100;
    std::string s = belowThousand(hi, false);
    // 1900 gives "nineteen hundred", 1905 "nineteen oh five" and 1999 "nineteen ninety nine".
    if (lo == 0) s += " hundred";
    else if (lo < 10) s += std::string(" oh ") + ones[lo];
    else s += " " + belowThousand(lo, false);
    return words(s);
}

// The ways to say a whole number as written (without sign or ending): as a cardinal, with
// "and", as a year, and digit by digit for codes.
std::vector<Form> integerForms(std::string_view digits) {
    std::vector<Form> out;
    // Twelve digits is also the most that cardinal can say with its four scales, up to billions.
    // Longer numbers get no form at all.
    if (!allDigits(digits) || digits.size() > 12) return out;
    const uint64_t n = value(digits);
    // A leading zero marks a code: "007" is "zero zero seven" and nothing else, since its value
    // would lose the zeros.
    if (digits.size() > 1 && digits[0] == '0') {
        addUnique(out, digitWords(digits));
        return out;
    }
    // A year, and most four-digit numbers from 1010 on, said in pairs: "nineteen ninety nine",
    // "ten eighty". Only 2001 to 2009 are said more often as a count ("two thousand one").
    const Form pairs = yearForm(digits);
    // 1999 puts "nineteen ninety nine" first. For 2005 this step is skipped, so "two thousand
    // five" leads and the second addUnique of the pairs puts "twenty oh five" after it. For the
    // other years that second call is a duplicate and changes nothing.
    if (!pairs.empty() && !(n > 2000 && n < 2010)) addUnique(out, pairs);
    addUnique(out, words(cardinal(n)));
    addUnique(out, pairs);
    addUnique(out, words(cardinal(n, true)));
    const bool year = !pairs.empty();
    // Codes of three to six digits also get their digits, as the last choice: "911" is "nine
    // hundred eleven", "nine hundred and eleven", then "nine one one". Numbers with a year form
    // are left out.
    if (digits.size() >= 3 && digits.size() <= 6 && !year) addUnique(out, digitWords(digits));
    return out;
}

// Digits after a point: "zero five", and as many also say it, "oh five".
std::vector<Form> fractionForms(std::string_view digits) {
    // The form with "zero" comes first, and the copy with "oh" is added only if there is a zero to
    // replace, so "5" has one form and "05" has two.
    std::vector<Form> out{digitWords(digits)};
    if (digits.find('0') != std::string_view::npos) {
        Form oh = out.front();
        for (auto& w : oh) {
            if (w == "zero") w = "oh";
        }
        out.push_back(std::move(oh));
    }
    return out;
}

// "1.000.000": points every three digits group thousands, as many languages write them.
bool isGroupedByPoints(std::string_view s) {
    // The first group has one to three digits, and each step of four must find a point and three
    // digits. In "1.234" the step at index 1 reads ".234" and ends exactly at the end. This also
    // accepts a plain decimal such as "1.234", so callers ask only when a comma or a second point
    // speaks for grouping.
    const size_t first = s.find('.');
    if (first == std::string_view::npos || first == 0 || first > 3 || !allDigits(s.substr(0, first))) return false;
    for (size_t at = first; at < s.size(); at += 4) {
        if (s[at] != '.' || at + 4 > s.size() || !allDigits(s.substr(at + 1, 3))) return false;
    }
    return true;
}

std::string without(std::string_view s, char separator) {
    std::string out;
    for (char c : s) {
        if (c != separator) out += c;
    }
    return out;
}

// A decimal or a plain number: "3.5" is "three point five"; "0.5" also "point five"; "1.2.3"
// is "one point two point three"; "1.000.000" one million and "1.234,56" a decimal written
// the way much of Europe writes them.
std::vector<Form> numberForms(std::string_view core) {
    std::vector<Form> out;
    // Nobody reads out a longer one, and its form would cost the aligner its length.
    if (core.size() > 40) return out;
    if (const size_t comma = core.find(','); comma != std::string_view::npos) {
        const std::string_view whole = core.substr(0, comma), fraction = core.substr(comma + 1);
        // Unless points group the part before the first comma, commas are taken as thousands
        // separators: "1,299" is read again as "1299". The second call has no comma left, so it
        // cannot come back here.
        if (!isGroupedByPoints(whole) || !allDigits(fraction)) return numberForms(without(core, ','));
        // "1.234,56" becomes the whole number 1234 and the fraction "56", giving "twelve thirty
        // four point five six" and then "one thousand two hundred thirty four point five six".
        for (const auto& w : integerForms(without(whole, '.'))) {
            for (const auto& f : fractionForms(fraction)) addUnique(out, join({w, {"point"}, f}));
            // Stops after two forms, because the whole number and the fraction multiply each
            // other's readings and the later ones are rarer.
            if (out.size() >= 2) break;
        }
        return out;
    }
    const size_t point = core.find('.');
    if (point == std::string_view::npos) return integerForms(core);
    if (core.find('.', point + 1) != std::string_view::npos) {
        // Must come before the version reading, or "1.000.000" would be said part by part.
        if (isGroupedByPoints(core)) return integerForms(without(core, '.'));
        // A version: every part said as a number, joined by "point".
        Form f;
        // The loop also runs at at == size, so an empty last part is seen and rejected like any
        // other empty part instead of being passed over. Only the first reading of each part is
        // used.
        for (size_t at = 0; at <= core.size();) {
            const size_t end = std::min(core.find('.', at), core.size());
            const auto part = integerForms(core.substr(at, end - at));
            if (part.empty()) return {};
            if (!f.empty()) f.push_back("point");
            f.insert(f.end(), part.front().begin(), part.front().end());
            at = end + 1;
        }
        addUnique(out, f);
        return out;
    }
    const std::string_view whole = core.substr(0, point), fraction = core.substr(point + 1);
    if (!allDigits(fraction) || (!whole.empty() && !allDigits(whole))) return out;
    const auto fractions = fractionForms(fraction);
    // An empty whole part, as in ".5", is read as "0", so "zero point five" is found before the
    // shorter form below.
    for (const auto& w : integerForms(whole.empty() ? "0" : whole)) {
        for (const auto& f : fractions) addUnique(out, join({w, {"point"}, f}));
        if (out.size() >= 2) break;
    }
    // True for an empty whole part and for one of zeros, so "0.5" also gets "point five" but
    // "10.5" does not.
    if (whole.find_first_not_of('0') == std::string_view::npos) {
        for (const auto& f : fractions) addUnique(out, join({{"point"}, f}));
    }
    return out;
}

// Unused places in `forms` are null by aggregate initialisation, and unitForms skips them. A unit
// can have at most four ways.
struct Unit {
    const char* key;
    const char* forms[4];
};

// Keys are compared exactly with folded text, so they are in lower case. Within a row the first
// form is the preferred one, and a form of several words is split by unitForms.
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
    {"am", {"a m"}},
    {"pm", {"p m"}},
};

// Returns a pointer into the constant table, valid for the whole run, or nullptr when the text is
// no unit.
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
    // Built on the first call and then reused. The transparent comparison std::less<> lets find
    // take a string_view without building a string.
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
        {"+", {"plus"}},
        {"=", {"equals", "is"}},
        {"www", {"w w w", "double u double u double u"}},
        {"http", {"h t t p"}},
        {"https", {"h t t p s"}},
    };
    return table;
}

// Said this way only when written with a full stop: "No. 12", "Sept. 3rd".
const std::map<std::string, std::vector<const char*>, std::less<>>& periodAbbreviations() {
    // Kept apart from the table above because many keys are also ordinary words: "no", "mar",
    // "sat" and "sun" must not become "number", "march", "saturday" and "sunday" without the full
    // stop.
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

// Splits the number into groups of three digits from the right. 2006 gives the groups 6 and 2, put
// in front one by one as "two thousand" and "six". Groups above billions are not said, so callers
// keep to twelve digits.
std::string cardinal(uint64_t n, bool withAnd) {
    if (n == 0) return "zero";
    static const char* const scales[] = {"", " thousand", " million", " billion"};
    std::vector<std::string> groups;
    int scale = 0;
    // Taken before the loop, which divides n down to zero.
    unsigned lowest = static_cast<unsigned>(n % 1000);
    while (n > 0 && scale < 4) {
        const unsigned g = static_cast<unsigned>(n % 1000);
        // A group of zero is left out, so 1000000 is "one million" with no thousands.
        if (g) groups.insert(groups.begin(), belowThousand(g, withAnd) + scales[scale]);
        n /= 1000;
        ++scale;
    }
    std::string s;
    for (size_t i = 0; i < groups.size(); ++i) {
        // "two thousand and six": British readers join a last group below a hundred with "and".
        const bool last = i + 1 == groups.size();
        // The test on `lowest` looks at the last three digits, not at the last group said. 1002000
        // ends in the group "two thousand" with lowest 0, so no "and" is put before it.
        s += i == 0 ? "" : (withAnd && last && lowest < 100 && lowest > 0 ? " and " : " ");
        s += groups[i];
    }
    return s;
}

// Only the last word changes: 21 is split into "twenty " and "one" and gives "twenty first". With
// a single word, `s` becomes empty and `last` is the whole number.
std::string ordinal(uint64_t n) {
    std::string s = cardinal(n);
    const size_t space = s.rfind(' ');
    std::string last = s.substr(space == std::string::npos ? 0 : space + 1);
    s.erase(space == std::string::npos ? 0 : space + 1);
    static const std::map<std::string, std::string> irregular = {{"one", "first"},   {"two", "second"}, {"three", "third"},
                                                                  {"five", "fifth"}, {"eight", "eighth"}, {"nine", "ninth"},
                                                                  {"twelve", "twelfth"}};
    if (auto it = irregular.find(last); it != irregular.end()) return s + it->second;
    // "twenty" loses its y and becomes "twentieth". The irregular words have to be tried before
    // the general ending, or "five" would give "fiveth".
    if (last.back() == 'y') return s + last.substr(0, last.size() - 1) + "ieth";
    return s + last + "th";
}

namespace {

// A sign that stands before a number as one token with it.
struct Sign {
    std::string_view text;
    const char* unit;        // a currency, said after the number ("five dollars")
    const char* subunit;     // its hundredth ("cents")
    const char* subunitOne;  // and one of them
};
// A null unit tells numberTokenForms that the sign is no currency, and it then tells "#", "-" and
// "." apart by their text. The currency signs beyond ASCII are written as their UTF-8 bytes, so a
// sign can be longer than one char.
constexpr Sign signs[] = {
    {"$", "dollar", "cents", "cent"},
    {"\xE2\x82\xAC", "euro", "cents", "cent"},
    {"\xC2\xA3", "pound", "pence", "penny"},
    {"#", nullptr, nullptr, nullptr},
    {"-", nullptr, nullptr, nullptr},
    {".", nullptr, nullptr, nullptr},
};

// A sign counts only with a digit right after it: "$5" and ".5" match, a lone "-" or "-x" does
// not. The size is tested first so that the character after the sign exists.
const Sign* signOf(std::string_view t) {
    for (const auto& s : signs) {
        if (t.size() > s.text.size() && t.substr(0, s.text.size()) == s.text && t[s.text.size()] >= '0' &&
            t[s.text.size()] <= '9') {
            return &s;
        }
    }
    return nullptr;
}

// Changes the last word only, and needs a form with at least one word: "nineteen ninety" gives
// "nineteen nineties", "six" gives "sixes".
Form plural(Form f) {
    std::string& last = f.back();
    if (last.back() == 'y') last = last.substr(0, last.size() - 1) + "ies";
    else if (last.back() == 'x') last += "es";
    else last += "s";
    return f;
}

// "9:30" is "nine thirty", "9:05" "nine oh five", "10:00" "ten" or "ten o'clock".
std::vector<Form> timeForms(std::string_view h, std::string_view m) {
    std::vector<Form> out;
    // The hour may have one or two digits but the minutes need exactly two, so "9:5" gives
    // nothing. In "1:30:00" the part after the first colon is "30:00", which fails as well.
    if (!allDigits(h) || h.size() > 2 || !allDigits(m) || m.size() != 2) return out;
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

// "1/2" is "one half", "3/4" "three quarters", "24/7" "twenty four seven"; a date "12/25" is
// its numbers one after another too.
std::vector<Form> slashForms(std::string_view core) {
    std::vector<Form> out;
    std::vector<Form> parts;
    for (size_t at = 0; at <= core.size();) {
        const size_t end = std::min(core.find('/', at), core.size());
        const std::string_view part = core.substr(at, end - at);
        const auto said = integerForms(part);
        // Any part that is no whole number, or a fourth part, ends the reading with no form, as
        // `out` is still empty here.
        if (said.empty() || parts.size() == 3) return out;
        parts.push_back(said.front());
        at = end + 1;
    }
    if (parts.size() == 2) {
        const size_t slash = core.find('/');
        const uint64_t n = value(core.substr(0, slash)), d = value(core.substr(slash + 1));
        // Only proper fractions with a denominator of 2 to 10 get a fraction name. "24/7" fails on
        // n < d and goes straight to the plain readings. With d == 2 only n == 1 passes, so "half"
        // is never put in the plural.
        if (d >= 2 && d <= 10 && n >= 1 && n < d) {
            const Form count = parts[0];
            std::vector<Form> names;
            if (d == 2) names = {{"half"}};
            else if (d == 4) names = {{"quarter"}, {"fourth"}};
            else names = {words(ordinal(d))};
            // "3/4" gives "three quarters" and "three fourths"; "1/4" keeps the singular and also
            // gets "a quarter" below.
            for (const auto& name : names) addUnique(out, join({count, n == 1 ? name : plural(name)}));
            if (n == 1) {
                addUnique(out, join({{"a"}, names.front()}));
                if (d == 2) addUnique(out, {"half"});
            }
        }
    }
    Form plain, slashed;
    for (const auto& p : parts) {
        if (!slashed.empty()) slashed.push_back("slash");
        plain.insert(plain.end(), p.begin(), p.end());
        slashed.insert(slashed.end(), p.begin(), p.end());
    }
    // Added after the fraction names, so these are second choices where a name exists: "3/4" ends
    // with "three four", "three slash four" and "three over four".
    addUnique(out, plain);
    addUnique(out, slashed);
    if (parts.size() == 2) addUnique(out, join({parts[0], {"over"}, parts[1]}));
    return out;
}

// A word of letters and numbers ("a4", "mp3", "ipv6", "1080p", "v2.0"): its numbers said as
// numbers and short runs of letters letter by letter.
std::vector<Form> mixedForms(std::string_view t) {
    // One entry for each run of letters or digits, holding the ways to say that run. "mp3" gives
    // the runs "m p" and "three"; "1080p" gives "ten eighty" or "one thousand eighty", and then
    // "p".
    std::vector<std::vector<Form>> runs;
    for (size_t at = 0; at < t.size();) {
        size_t end = at;
        if (t[at] >= 'a' && t[at] <= 'z') {
            while (end < t.size() && t[end] >= 'a' && t[end] <= 'z') ++end;
            const std::string_view letters = t.substr(at, end - at);
            std::vector<Form> said;
            if (letters.size() <= 3) {
                Form spelled;
                for (char c : letters) spelled.push_back(std::string(1, c));
                // A leading v is taken as "version" first and as the letter second, so "v2" is
                // "version two" and then "v two".
                if (letters == "v" && at == 0) said.push_back({"version"});
                said.push_back(std::move(spelled));
            } else {
                said.push_back({std::string(letters)});
            }
            runs.push_back(std::move(said));
        } else if (t[at] >= '0' && t[at] <= '9') {
            // A point belongs to the number only if a digit follows. In "v2.0" the run is "2.0",
            // while a point before a letter or at the end starts a run of its own and makes the
            // whole token fail.
            while (end < t.size() && ((t[end] >= '0' && t[end] <= '9') ||
                                      (t[end] == '.' && end + 1 < t.size() && t[end + 1] >= '0' && t[end + 1] <= '9'))) {
                ++end;
            }
            auto said = numberForms(t.substr(at, end - at));
            if (said.empty()) return {};
            // With two ways a run and at most four runs, the combinations below stay few.
            if (said.size() > 2) said.resize(2);
            runs.push_back(std::move(said));
        } else {
            return {};
        }
        if (runs.size() > 4) return {};
        at = end;
    }
    // A single run is a plain word or number, which is not mixed and gets no form from here.
    if (runs.size() < 2) return {};
    // Starts from one empty form, so the first run has something to be joined to. Each run then
    // multiplies the list, and the cap keeps the combinations built from the earlier, preferred
    // ways.
    std::vector<Form> out{Form{}};
    for (const auto& run : runs) {
        std::vector<Form> next;
        for (const auto& f : out) {
            for (const auto& r : run) {
                if (next.size() < maximumForms) next.push_back(join({f, r}));
            }
        }
        out = std::move(next);
    }
    return out;
}

std::vector<Form> numberTokenForms(std::string_view t) {
    std::vector<Form> out;
    const Sign* sign = signOf(t);
    std::string_view rest = t;
    // The point stays in `rest` because it is part of the number: ".5" must reach numberForms with
    // its point, while "$5" goes on as "5".
    if (sign && sign->text != ".") rest.remove_prefix(sign->text.size());
    // The number, then an ending: %, an ordinal, a decade's s, a unit.
    size_t end = 0;
    while (end < rest.size() && ((rest[end] >= '0' && rest[end] <= '9') || rest[end] == '.' || rest[end] == ':' ||
                                 rest[end] == ',' || rest[end] == '/')) {
        ++end;
    }
    std::string_view core = rest.substr(0, end), ending = rest.substr(end);
    // Punctuation after the last digit belongs to the sentence, so "3." is read as "3". The ending
    // was cut off before this and is not changed.
    while (!core.empty() && (core.back() == '.' || core.back() == ':' || core.back() == ',' || core.back() == '/')) {
        core.remove_suffix(1);
    }
    if (core.empty()) return out;
    std::vector<Form> number;
    if (const size_t colon = core.find(':'); colon != std::string_view::npos) {
        number = timeForms(core.substr(0, colon), core.substr(colon + 1));
        // A time with "am" or "pm" goes on to the unit branch at the end, where "9:30am" gets
        // "nine thirty a m". Any other ending makes it no time.
        if (ending != "am" && ending != "pm") return ending.empty() ? number : std::vector<Form>{};
    } else if (core.find('/') != std::string_view::npos) {
        return ending.empty() && !sign ? slashForms(core) : out;
    } else {
        number = numberForms(core);
    }
    if (number.empty()) return out;
    if (sign && sign->unit) {
        const std::string unit = sign->unit, units = unit + "s";
        const bool one = core == "1";
        const size_t point = core.find('.');
        // Exactly two digits after the point make a price. "$2.5" has one and is treated as an
        // amount in the branch below.
        if (point != std::string_view::npos && core.size() - point - 1 == 2 && core.find(',') == std::string_view::npos) {
            // A price: "nineteen dollars ninety nine", "nineteen ninety nine", "ninety nine cents".
            const std::string_view wholeDigits = core.substr(0, point);
            const auto whole = integerForms(wholeDigits.empty() ? "0" : wholeDigits);
            if (whole.empty()) return out;
            const unsigned cents = static_cast<unsigned>(value(core.substr(point + 1)));
            const bool noWhole = wholeDigits.find_first_not_of('0') == std::string_view::npos;
            const Form money = {wholeDigits == "1" ? unit : units};
            const Form centWords = words(cardinal(cents));
            const Form centName = {cents == 1 ? sign->subunitOne : sign->subunit};
            // "$5.00" is just "five dollars". "$0.99" leaves out the dollars and is "ninety nine
            // cents", and one hundredth of a pound takes the singular "penny".
            if (cents == 0) {
                addUnique(out, join({whole.front(), money}));
            } else if (noWhole) {
                addUnique(out, join({centWords, centName}));
            } else {
                // "$19.99" gives "nineteen dollars ninety nine", "nineteen ninety nine" and
                // "nineteen dollars and ninety nine cents". Below ten cents the short form takes
                // "oh": "$1.05" is "one oh five".
                addUnique(out, join({whole.front(), money, centWords}));
                addUnique(out, join({whole.front(), cents < 10 ? Form{"oh", ones[cents]} : centWords}));
                addUnique(out, join({whole.front(), money, {"and"}, centWords, centName}));
            }
            // As espeak-ng reads a price, and the number as a decimal.
            addUnique(out, join({{unit}, number.front()}));
            addUnique(out, join({number.front(), {units}}));
        } else {
            // An amount is no code: never digit by digit.
            const Form digits = allDigits(core) && core.size() > 1 ? digitWords(core) : Form{};
            for (const auto& n : number) {
                if (n == digits) continue;
                addUnique(out, join({n, {one ? unit : units}}));
                addUnique(out, join({{unit}, n}));
                addUnique(out, join({{units}, n}));
            }
        }
        return out;
    }
    if (sign && sign->text == "#") {
        // Uses the first reading only: "#12" is "number twelve", "twelve", then "hash twelve".
        addUnique(out, join({{"number"}, number.front()}));
        addUnique(out, number.front());
        addUnique(out, join({{"hash"}, number.front()}));
        return out;
    }
    if (sign && sign->text == "-") {
        for (const auto& n : number) {
            addUnique(out, join({{"minus"}, n}));
            addUnique(out, join({{"negative"}, n}));
        }
        return out;
    }
    if (sign && sign->text == ".") {
        // ".5" is said "point five" first.
        for (const auto& n : number) {
            // numberForms lists "zero point five" before "point five", so the forms that begin
            // with "point" are added first and the next loop adds the rest.
            if (n.front() == "point") addUnique(out, n);
        }
        for (const auto& n : number) addUnique(out, n);
        addUnique(out, join({{"dot"}, digitWords(core.substr(1))}));
        return out;
    }
    if (ending.empty()) {
        out = number;
    } else if (ending == "%") {
        for (const auto& n : number) {
            addUnique(out, join({n, {"percent"}}));
            addUnique(out, join({n, {"per", "cent"}}));
        }
    } else if ((ending == "st" || ending == "nd" || ending == "rd" || ending == "th") && allDigits(core)) {
        addUnique(out, words(ordinal(value(core))));
    } else if (ending == "s" && allDigits(core)) {
        // A decade: "1990s" is "nineteen nineties", "1900s" "nineteen hundreds", "80s" "eighties".
        const Form pairs = yearForm(core);
        // Tested before the units, since "s" is also the key for seconds: "80s" is "eighties", but
        // "2.5s" is not all digits and goes on to "seconds". "2000s" has no year form and becomes
        // "two thousands".
        addUnique(out, plural(pairs.empty() ? number.front() : pairs));
    } else if (const Unit* unit = findUnit(ending)) {
        for (const auto& u : unitForms(*unit)) {
            // Takes the two first readings of the number for each name of the unit, so that a
            // number with many readings does not push the other unit names past the cap.
            for (size_t i = 0; i < std::min<size_t>(2, number.size()); ++i) addUnique(out, join({number[i], u}));
        }
    } else {
        // Reads the whole token again, as the ending is no known unit: "1080p" ends up here.
        out = mixedForms(t);
    }
    return out;
}

}  // namespace

// Looks only at the start, so "3d" and "1080p" count as numbers too. A sign needs a digit after
// it, as signOf demands.
bool isNumberToken(std::string_view t) { return !t.empty() && ((t[0] >= '0' && t[0] <= '9') || signOf(t)); }

std::vector<Form> formsOf(std::string_view t, const Context& context) {
    std::vector<Form> out;
    if (t.empty()) return out;
    if (isNumberToken(t)) {
        out = numberTokenForms(t);
    } else {
        if (context.afterNumber) {
            // Runs before the abbreviations, so "ms" after a number is "milliseconds" first and
            // "miss" later. Without a number before it, the unit table is not used.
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
        const bool letters = std::all_of(t.begin(), t.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        // An acronym is read letter by letter: "BA" is "b a".
        if (out.empty() && context.allCapitals && letters && t.size() >= 2 && t.size() <= 5) {
            Form f;
            for (char c : t) f.push_back(std::string(1, c));
            addUnique(out, f);
        }
        // Letters alone need no form, as the token's own text matches them. This is for tokens
        // such as "mp3" that start with a letter and hold something else.
        if (out.empty() && !letters) out = mixedForms(t);
    }
    // In an address the full stop and the at sign are said: "example dot com", "jo at example".
    if (context.afterDot || context.afterAt) {
        const std::string joint = context.afterDot ? "dot" : "at";
        // The token itself comes first with the joint, because a plain word such as "com" has no
        // forms and would otherwise lose "dot com". If both flags are set, "dot" wins.
        std::vector<Form> joined{Form{joint, std::string(t)}};
        for (const auto& f : out) addUnique(joined, join({{joint}, f}));
        // Moves the forms out of `out`, so this loop has to follow the one that still reads them.
        // It keeps the readings without the joint as a last choice.
        for (auto& f : out) addUnique(joined, std::move(f));
        out = std::move(joined);
    }
    if (out.size() > maximumForms) out.resize(maximumForms);
    return out;
}

}  // namespace vantory::SpokenForms
