/*
 * Finds a country named in free text and serves the country and category lists. The country
 * functions rest on countryRows: Countries copies it, CountryLabel and knownCountry scan it, and
 * buildCountryNames combines it with the aliases into the search list that CountryIn walks. That
 * list and the searched text both go through normName, so they are compared as lower-case words
 * with single spaces. The lists are built on first use and then shared by reference for the life
 * of the process.
 */
#include "portal/countryname.hpp"

#include <algorithm>
#include <iterator>

#include "base/unicode.hpp"

namespace portal {

namespace {

// The rows are constant data, so they are ready before any code runs.
struct row {
  // value is what lookups compare and CountryIn returns; label is what CountryLabel gives for it.
  // In countryAliases the label is only a search term.
  std::string_view label, value;
};

// Label and value are mostly the same text but must not be swapped: the United States have a
// shorter value, and Guadeloupe and Martinique have a no-break space before the bracket in theirs.
// Lookups compare bytes, so “Guadeloupe (France)” with a plain space is not a known value.
constexpr row countryRows[] = {
    {"Afghanistan", "Afghanistan"},
    {"Albania", "Albania"},
    {"Algeria", "Algeria"},
    {"Andorra", "Andorra"},
    {"Angola", "Angola"},
    {"Anguilla (UK)", "Anguilla (UK)"},
    {"Antigua and Barbuda", "Antigua and Barbuda"},
    {"Argentina", "Argentina"},
    {"Armenia", "Armenia"},
    {"Aruba (Netherlands)", "Aruba (Netherlands)"},
    {"Australia", "Australia"},
    {"Austria", "Austria"},
    {"Azerbaijan", "Azerbaijan"},
    {"Bahamas", "Bahamas"},
    {"Bahrain", "Bahrain"},
    {"Bangladesh", "Bangladesh"},
    {"Barbados", "Barbados"},
    {"Belarus", "Belarus"},
    {"Belgium", "Belgium"},
    {"Belize", "Belize"},
    {"Benin", "Benin"},
    {"Bermuda", "Bermuda"},
    {"Bhutan", "Bhutan"},
    {"Bolivia", "Bolivia"},
    {"Bosnia and Herzegovina", "Bosnia and Herzegovina"},
    {"Botswana", "Botswana"},
    {"Brazil", "Brazil"},
    {"British Virgin Islands (UK)", "British Virgin Islands (UK)"},
    {"Brunei", "Brunei"},
    {"Bulgaria", "Bulgaria"},
    {"Burkina Faso", "Burkina Faso"},
    {"Burundi", "Burundi"},
    {"Cabo Verde", "Cabo Verde"},
    {"Cambodia", "Cambodia"},
    {"Cameroon", "Cameroon"},
    {"Canada", "Canada"},
    {"Caribbean Netherlands (Netherlands)", "Caribbean Netherlands (Netherlands)"},
    {"Cayman Islands (UK)", "Cayman Islands (UK)"},
    {"Central African Republic", "Central African Republic"},
    {"Chad", "Chad"},
    {"Chile", "Chile"},
    {"China", "China"},
    {"Colombia", "Colombia"},
    {"Comoros", "Comoros"},
    {"Congo", "Congo"},
    {"Costa Rica", "Costa Rica"},
    {"Cote d'Ivoire", "Cote d'Ivoire"},
    {"Croatia", "Croatia"},
    {"Cuba", "Cuba"},
    {"Curaçao", "Curaçao"},
    {"Cyprus", "Cyprus"},
    {"Czech Republic", "Czech Republic"},
    {"Denmark", "Denmark"},
    {"Djibouti", "Djibouti"},
    {"Dominica", "Dominica"},
    {"Dominican Republic", "Dominican Republic"},
    {"Ecuador", "Ecuador"},
    {"Egypt", "Egypt"},
    {"El Salvador", "El Salvador"},
    {"Equatorial Guinea", "Equatorial Guinea"},
    {"Eritrea", "Eritrea"},
    {"Estonia", "Estonia"},
    {"Ethiopia", "Ethiopia"},
    {"Fiji", "Fiji"},
    {"Finland", "Finland"},
    {"France", "France"},
    {"French Polynesia", "French Polynesia"},
    {"Gabon", "Gabon"},
    {"Gambia", "Gambia"},
    {"Georgia", "Georgia"},
    {"Germany", "Germany"},
    {"Ghana", "Ghana"},
    {"Greece", "Greece"},
    {"Grenada", "Grenada"},
    {"Guadeloupe (France)", "Guadeloupe\u00a0(France)"},
    {"Guatemala", "Guatemala"},
    {"Guinea", "Guinea"},
    {"Guinea-Bissau", "Guinea-Bissau"},
    {"Guyana", "Guyana"},
    {"Haiti", "Haiti"},
    {"Honduras", "Honduras"},
    {"Hungary", "Hungary"},
    {"Iceland", "Iceland"},
    {"India", "India"},
    {"Indonesia", "Indonesia"},
    {"Iran", "Iran"},
    {"Iraq", "Iraq"},
    {"Ireland", "Ireland"},
    {"Israel", "Israel"},
    {"Italy", "Italy"},
    {"Jamaica", "Jamaica"},
    {"Japan", "Japan"},
    {"Jordan", "Jordan"},
    {"Kazakhstan", "Kazakhstan"},
    {"Kenya", "Kenya"},
    {"Kiribati", "Kiribati"},
    {"Kosovo", "Kosovo"},
    {"Kuwait", "Kuwait"},
    {"Kyrgyzstan", "Kyrgyzstan"},
    {"Laos", "Laos"},
    {"Latvia", "Latvia"},
    {"Lebanon", "Lebanon"},
    {"Lesotho", "Lesotho"},
    {"Liberia", "Liberia"},
    {"Libya", "Libya"},
    {"Liechtenstein", "Liechtenstein"},
    {"Lithuania", "Lithuania"},
    {"Luxembourg", "Luxembourg"},
    {"Macedonia", "Macedonia"},
    {"Madagascar", "Madagascar"},
    {"Malawi", "Malawi"},
    {"Malaysia", "Malaysia"},
    {"Maldives", "Maldives"},
    {"Mali", "Mali"},
    {"Malta", "Malta"},
    {"Marshall Islands", "Marshall Islands"},
    {"Martinique (France)", "Martinique\u00a0(France)"},
    {"Mauritania", "Mauritania"},
    {"Mauritius", "Mauritius"},
    {"Mexico", "Mexico"},
    {"Micronesia", "Micronesia"},
    {"Moldova", "Moldova"},
    {"Monaco", "Monaco"},
    {"Mongolia", "Mongolia"},
    {"Montenegro", "Montenegro"},
    {"Montserrat (UK)", "Montserrat (UK)"},
    {"Morocco", "Morocco"},
    {"Mozambique", "Mozambique"},
    {"Myanmar", "Myanmar"},
    {"Namibia", "Namibia"},
    {"Nauru", "Nauru"},
    {"Nepal", "Nepal"},
    {"Netherlands", "Netherlands"},
    {"New Zealand", "New Zealand"},
    {"Nicaragua", "Nicaragua"},
    {"Niger", "Niger"},
    {"Nigeria", "Nigeria"},
    {"North Korea", "North Korea"},
    {"Norway", "Norway"},
    {"Oman", "Oman"},
    {"Pakistan", "Pakistan"},
    {"Palau", "Palau"},
    {"Palestine", "Palestine"},
    {"Panama", "Panama"},
    {"Papua New Guinea", "Papua New Guinea"},
    {"Paraguay", "Paraguay"},
    {"Peru", "Peru"},
    {"Philippines", "Philippines"},
    {"Poland", "Poland"},
    {"Portugal", "Portugal"},
    {"Puerto Rico (US)", "Puerto Rico (US)"},
    {"Qatar", "Qatar"},
    {"Romania", "Romania"},
    {"Russia", "Russia"},
    {"Rwanda", "Rwanda"},
    {"Saint Barthélemy (France)", "Saint Barthélemy (France)"},
    {"Saint Martin (France)", "Saint Martin (France)"},
    {"St. Kitts and Nevis", "St. Kitts and Nevis"},
    {"St. Lucia", "St. Lucia"},
    {"St. Vincent and The Grenadines", "St. Vincent and The Grenadines"},
    {"Samoa", "Samoa"},
    {"San Marino", "San Marino"},
    {"Sao Tome and Principe", "Sao Tome and Principe"},
    {"Saudi Arabia", "Saudi Arabia"},
    {"Senegal", "Senegal"},
    {"Serbia", "Serbia"},
    {"Seychelles", "Seychelles"},
    {"Sierra Leone", "Sierra Leone"},
    {"Singapore", "Singapore"},
    {"Sint Maarten (Netherlands)", "Sint Maarten (Netherlands)"},
    {"Slovakia", "Slovakia"},
    {"Slovenia", "Slovenia"},
    {"Solomon Islands", "Solomon Islands"},
    {"Somalia", "Somalia"},
    {"South Africa", "South Africa"},
    {"South Korea", "South Korea"},
    {"South Sudan", "South Sudan"},
    {"Spain", "Spain"},
    {"Sri Lanka", "Sri Lanka"},
    {"Sudan", "Sudan"},
    {"Suriname", "Suriname"},
    {"Swaziland", "Swaziland"},
    {"Sweden", "Sweden"},
    {"Switzerland", "Switzerland"},
    {"Syria", "Syria"},
    {"Taiwan", "Taiwan"},
    {"Tajikistan", "Tajikistan"},
    {"Tanzania", "Tanzania"},
    {"Thailand", "Thailand"},
    {"Timor-Leste", "Timor-Leste"},
    {"Togo", "Togo"},
    {"Tonga", "Tonga"},
    {"Trinidad and Tobago", "Trinidad and Tobago"},
    {"Tunisia", "Tunisia"},
    {"Turkey", "Turkey"},
    {"Turkmenistan", "Turkmenistan"},
    {"Turks and Caicos Islands (UK)", "Turks and Caicos Islands (UK)"},
    {"Tuvalu", "Tuvalu"},
    {"Uganda", "Uganda"},
    {"Ukraine", "Ukraine"},
    {"United Arab Emirates", "United Arab Emirates"},
    {"United Kingdom (UK)", "United Kingdom (UK)"},
    {"United States Virgin Islands (US)", "United States Virgin Islands (US)"},
    {"United States of America (USA)", "United States"},
    {"Uruguay", "Uruguay"},
    {"Uzbekistan", "Uzbekistan"},
    {"Vanuatu", "Vanuatu"},
    {"Vatican City (Holy See)", "Vatican City (Holy See)"},
    {"Venezuela", "Venezuela"},
    {"Vietnam", "Vietnam"},
    {"Yemen", "Yemen"},
    {"Zambia", "Zambia"},
    {"Zimbabwe", "Zimbabwe"},
};

// Other names people use for a country, by value.
constexpr row countryAliases[] = {
    {"usa", "United States"},
    {"u s a", "United States"},
    {"united states", "United States"},
    {"uk", "United Kingdom (UK)"},
    {"united kingdom", "United Kingdom (UK)"},
    {"great britain", "United Kingdom (UK)"},
    {"england", "United Kingdom (UK)"},
    {"scotland", "United Kingdom (UK)"},
    {"wales", "United Kingdom (UK)"},
    {"northern ireland", "United Kingdom (UK)"},
    {"czechia", "Czech Republic"},
    {"holland", "Netherlands"},
    {"turkiye", "Turkey"},
    {"türkiye", "Turkey"},
    {"uae", "United Arab Emirates"},
};

// Country names that are also common words or names; the text search never
// uses them.
constexpr std::string_view excludedCountryNames[] = {"chad", "jordan", "georgia"};

// name must already be in the form normName gives; “Georgia” with a capital would not be found.
bool excludedName(std::string_view name) {
  return std::find(std::begin(excludedCountryNames), std::end(excludedCountryNames), name) != std::end(excludedCountryNames);
}

struct categoryRow {
  int64_t id;
  std::string_view name;
};

// categoryNames: the portal's category ids and names.
constexpr categoryRow categoryNames[] = {
    {1, "Animals"},        {2, "Objects & Graphics"},   {3, "Arts & Entertainment"},
    {4, "Beauty & Health"}, {5, "Business"},             {6, "Food"},
    {7, "Drink"},          {8, "Industry"},             {9, "Location & Buildings"},
    {10, "Medical"},       {11, "Nature"},              {12, "Objects & Equipment"},
    {13, "People"},        {14, "Religion"},            {15, "Science"},
    {16, "Sport & Fitness"}, {17, "Technology"},        {18, "Time Lapse"},
    {19, "Transportation"}, {20, "Travel"},
};

// Builds the search list: the rows less the excluded names, then the aliases. The final order
// matters, as CountryIn takes the first entry that fits.
std::vector<countryName> buildCountryNames() {
  std::vector<countryName> names;
  for (const auto& c : countryRows) {
    std::string_view label = c.label;
    // Cuts the bracketed part, so “Aruba (Netherlands)” is searched as “aruba”. It works on the
    // label because the no-break space in the value of Guadeloupe would hide the “ (” looked for.
    if (auto cut = label.find(" ("); cut != std::string_view::npos && cut > 0) label = label.substr(0, cut);
    auto name = normName(label);
    // Excluded countries are missing from the search only; Countries and knownCountry still have
    // them.
    if (name.empty() || excludedName(name)) continue;
    names.push_back({name, std::string(c.value)});
  }
  // Aliases skip the exclusion test. Each value has to equal one in countryRows exactly, or
  // CountryIn would return a country that knownCountry rejects.
  for (const auto& a : countryAliases) names.push_back({normName(a.label), std::string(a.value)});
  // Longest first, so that a name inside another cannot win: “guinea bissau” comes before
  // “guinea”, and “northern ireland”, which stands for the United Kingdom, before “ireland”.
  // Lengths are in bytes. Names of equal length keep the table order, so of “france” and “norway”
  // the first is tried first.
  std::stable_sort(names.begin(), names.end(),
                   [](const countryName& a, const countryName& b) { return a.name.size() > b.name.size(); });
  return names;
}

// The table is in id order, the list in name order, compared by bytes: “Objects & Equipment” (12)
// comes before “Objects & Graphics” (2).
std::vector<Category> buildCategories() {
  std::vector<Category> list;
  for (const auto& c : categoryNames) list.push_back({c.id, std::string(c.name)});
  std::stable_sort(list.begin(), list.end(), [](const Category& a, const Category& b) { return a.Name < b.Name; });
  return list;
}

}  // namespace

// The static is filled once, on the first call, and C++ makes concurrent first calls wait for it.
// The reference stays valid until the process ends, and the order is that of countryRows.
const std::vector<Country>& Countries() {
  static const std::vector<Country> list = [] {
    std::vector<Country> out;
    for (const auto& c : countryRows) out.push_back({std::string(c.label), std::string(c.value)});
    return out;
  }();
  return list;
}

// Turns “United States” into “United States of America (USA)”. A value without a row comes back
// unchanged, so there is still something to show.
std::string CountryLabel(std::string_view value) {
  for (const auto& c : countryRows) {
    if (c.value == value) return std::string(c.label);
  }
  return std::string(value);
}

// Tests the value and not the label, byte for byte: “United States” is known, “united states” and
// “United States of America (USA)” are not.
bool knownCountry(std::string_view text) {
  return std::any_of(std::begin(countryRows), std::end(countryRows), [&](const row& c) { return c.value == text; });
}

const std::vector<countryName>& countryNames() {
  static const std::vector<countryName> names = buildCountryNames();
  return names;
}

// Reduces text to its runs of letters, in lower case, with one space between them and none at the
// ends; digits and punctuation only separate. “Cote d'Ivoire” becomes “cote d ivoire”, and
// “U.S.A.” becomes “u s a”, which has an alias. Accents are kept, so “Curacao” does not match
// “Curaçao”.
std::string normName(std::string_view text) {
  std::string out;
  bool inRun = false;
  for (char32_t c : base::Decode(text)) {
    if (base::IsLetter(c)) {
      // The space is written when the next run starts, not when one ends, so trailing punctuation
      // leaves none behind.
      if (!inRun && !out.empty()) out += ' ';
      out += base::Encode(base::ToLower(c));
      inRun = true;
    } else {
      inRun = false;
    }
  }
  return out;
}

// The longest name in the text wins, not the first: “From Peru to South Korea” gives “South
// Korea”. The result is the value, so “Scotland” gives “United Kingdom (UK)”.
std::optional<std::string> CountryIn(std::string_view text) {
  auto norm = normName(text);
  if (norm.empty()) return std::nullopt;
  // Padding makes this a search for whole words: “woman” does not hold “ oman ”, while a name at
  // either end of the text still matches.
  std::string t = " " + norm + " ";
  for (const auto& entry : countryNames()) {
    if (t.find(" " + entry.name + " ") != std::string::npos) return entry.value;
  }
  return std::nullopt;
}

const std::vector<Category>& Categories() {
  static const std::vector<Category> list = buildCategories();
  return list;
}

// Reads the constant table directly, so it does not need the sorted list. Ids run from 1 to 20;
// anything else, 0 included, gives an empty text.
std::string CategoryName(int64_t id) {
  for (const auto& c : categoryNames) {
    if (c.id == id) return std::string(c.name);
  }
  return {};
}

}  // namespace portal
