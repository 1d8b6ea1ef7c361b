/*
 * Builds a tree of one ini file's parameters from its templates, tracks edits and writes the
 * changed values back. open() must run before loadFile(), since the language it reads is part of
 * the template names. A node id is a position in m_nodes, and a parameter's Index is a position in
 * the parallel value vectors, so removed nodes are only flagged and never erased. Edits stay in
 * m_new until save(), whereas removeSectionEntry() deletes from the file at once. Values are shown
 * through displayValue(), which masks passwords, and valueFromDisplay() turns edited text back.
 */
#include "editors/core/SettingsModel.h"

#include "app/Station.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Settings.h"
#include "network/UsersFile.h"
#include "platform/Cp1252.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <unordered_map>
#include <unordered_set>

namespace orvane {

namespace {

// The section list of an open-ended section is read into a buffer of this
// size; entries that do not fit are not shown.
constexpr int32_t SectionBufferSize = 10240;

// The passwords of the user file and how a masked one looks.
constexpr std::string_view PlainPasswordMask = "********";
constexpr int32_t HashedPasswordText = 2440;

// Empty parts are kept, and an empty text gives one empty part, so joinAll with the same separator
// restores the text exactly: "a,,b" becomes "a", "", "b".
std::vector<std::string> splitAll(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find(separator, start);
        parts.emplace_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos)
            return parts;
        start = pos + 1;
    }
}

std::string joinAll(const std::vector<std::string>& parts, char separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            text += separator;
        text += parts[i];
    }
    return text;
}

// An empty password stays visibly empty. The plain mask has a fixed length, so it does not tell
// how long the password is.
std::string passwordMask(std::string_view password)
{
    if (password.empty())
        return {};
    return IsPasswordHash(password) ? GetLanguageText(HashedPasswordText) : std::string(PlainPasswordMask);
}

// The commas around the list let a category be found as a whole number: level 3 with "1,12" gives
// "3;,1,12,", where ",2," is not found although 12 ends in 2.
std::string makeTag(int16_t level, std::string_view categories)
{
    return std::to_string(level) + ";," + std::string(categories) + ",";
}

} // namespace

// Files whose names start with "PORT" in any case share one set of templates, so "Port1" and
// "port2" both give "Port". Other files use their own name.
std::string SettingsModel::TemplatePrefixOf(std::string_view IniFileName)
{
    if (toUpperCp1252(IniFileName.substr(0, 4)) == "PORT")
        return "Port";
    return std::string(IniFileName);
}

// Starting from a blank model drops the tree and values of a file loaded earlier.
void SettingsModel::open()
{
    *this = SettingsModel();
    const Station& st = station();
    m_language = ReadIniString("General", "Language", "");
    for (const std::string& name : ListFiles(st.DataPath + "Settings/", "*.ini"))
        m_iniFiles.push_back(name.substr(0, name.size() - 4));
    const std::string templates = st.DataPath + "Settings/Templates/";
    m_categories = ReadSettingCategories(templates + "SettingCategories_" + m_language + ".ini");
    m_fieldFormat = ReadSettingsTemplateText(templates + "Format_" + m_language + ".fmt");
}

// Port files are loaded each time: Port1 and Port2 have the same template prefix but different
// values, so comparing prefixes alone would keep the old file's values on the screen.
bool SettingsModel::choosingLoads(std::string_view IniFileName) const
{
    const std::string prefix = TemplatePrefixOf(IniFileName);
    return prefix != m_loadedTemplate || toUpperCp1252(prefix) == "PORT";
}

std::string SettingsModel::iniFilePath() const
{
    return station().DataPath + "Settings/" + m_iniFileName + ".ini";
}

std::string SettingsModel::templatePath(std::string_view Section) const
{
    return station().DataPath + "Settings/Templates/" + m_iniFileTemplate + "_" + std::string(Section) + "_" +
           m_language + ".tpl";
}

// A parent has to be added before its children, so its id is always the lower one; visibleNodes()
// relies on that. Adding can move m_nodes in memory, so references to nodes must not be used after
// this call.
int SettingsModel::addNode(ParameterNode node)
{
    const int id = int(m_nodes.size());
    if (node.Parent >= 0)
        m_nodes[size_t(node.Parent)].Children.push_back(id);
    m_nodes.push_back(std::move(node));
    return id;
}

int SettingsModel::addParameter(int parent, const std::string& section, const std::string& key,
                                const std::string& tag)
{
    // All vectors indexed by parameter grow together here and must stay the same length. The
    // number at the end of the key keeps two parameters with the same section and name apart.
    const int i = int(m_loaded.size());
    ParameterNode n;
    n.Key = "K|" + section + "|" + key + "|" + std::to_string(i);
    n.Name = key;
    n.Tag = tag;
    n.Section = section;
    n.Block = key;
    n.Parent = parent;
    n.Index = i;
    m_loaded.emplace_back();
    m_new.emplace_back();
    m_default.emplace_back();
    m_missing.push_back(false);
    m_newEntry.push_back(false);
    const int id = addNode(std::move(n));
    m_nodeOfParameter.push_back(id);
    return id;
}

void SettingsModel::loadFile(const std::string& IniFileName)
{
    m_iniFileName = IniFileName;
    m_iniFileTemplate = TemplatePrefixOf(IniFileName);
    m_nodes.clear();
    m_loaded.clear();
    m_new.clear();
    m_default.clear();
    m_missing.clear();
    m_newEntry.clear();
    m_nodeOfParameter.clear();

    const std::string file = iniFilePath();
    const std::string folder = station().DataPath + "Settings/Templates/";
    std::unordered_map<std::string, int> folders;
    // The section is what remains between the template prefix with its underscore and the language
    // with its underscore and ".tpl". For "Port_General_English.tpl" 5 characters go in front and
    // 12 at the back, leaving "General".
    const size_t cutFront = m_iniFileTemplate.size() + 1;
    const size_t cutBack = m_language.size() + 5;
    for (const std::string& name : ListFiles(folder, m_iniFileTemplate + "*" + m_language + ".tpl")) {
        // The pattern also matches a name without a section, such as "Port_English.tpl" with 16
        // characters where 17 are needed. Without this test the unsigned length below would wrap
        // around.
        if (name.size() < cutFront + cutBack)
            continue;
        const std::string section = name.substr(cutFront, name.size() - cutFront - cutBack);
        m_cache.load(folder + name);
        for (const std::string& block : TemplateBlockNames(m_cache.text())) {
            // The closing slash lets the loop below, which stops at each slash, reach the last
            // folder as well.
            std::string path = m_cache.value(block, "Path");
            if (!path.empty() && path.back() != '/')
                path += '/';
            const int16_t level = CInt(Val(m_cache.value(block, "Level")));
            const std::string categories = m_cache.value(block, "Category");
            // A block of kind SECTION is open-ended: its parameters are the entries found in the
            // ini file, not the block itself.
            const bool open = SelectKind(m_cache.value(block, "Select")) == "SECTION";
            // The group makes the folders of an open block its own, even where another block has
            // the same path. Ordinary blocks have an empty group and share folders. nodeBlock()
            // later reads section and block back from these key fields.
            const std::string group = open ? section + "|" + block : std::string();

            int parent = -1;
            int depth = 0;
            // Each slash ends one folder: "A/B/" looks up or creates "A", then "A/B" below it,
            // with depth picking the folder's own name out of the path.
            for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
                const std::string key = "K_" + path.substr(0, slash) + "|" + group;
                auto found = folders.find(key);
                if (found == folders.end()) {
                    ParameterNode f;
                    f.Key = key;
                    f.Name = GetField(path, depth, "/");
                    f.Parent = parent;
                    if (open) {
                        f.Section = section;
                        f.Block = block;
                    }
                    found = folders.emplace(key, addNode(std::move(f))).first;
                }
                parent = found->second;
                // A folder carries the tag of the last block placed below it.
                m_nodes[size_t(parent)].Tag = makeTag(level, categories);
                ++depth;
            }

            std::vector<std::string> keys;
            if (open) {
                std::string buffer(size_t(SectionBufferSize), ' ');
                const int32_t used =
                    ReadLocalIniSection(section, buffer, SectionBufferSize, "Settings/" + m_iniFileName + ".ini");
                for (const std::string& entry : SplitSectionList(buffer, used)) {
                    std::string key = GetField(entry, 0, "=");
                    if (key.empty())
                        break;
                    keys.push_back(std::move(key));
                }
            } else {
                keys.push_back(block);
            }
            for (const std::string& key : keys) {
                const std::string tag =
                    makeTag(CInt(Val(m_cache.value(key, "Level"))), m_cache.value(key, "Category"));
                const int id = addParameter(parent, section, key, tag);
                const size_t i = size_t(m_nodes[size_t(id)].Index);
                // The mark is passed as the default value, which tells a key that is absent from
                // one that is present but empty.
                std::string loaded =
                    GetPrivateProfileString(section, key, std::string(1, MissingKeyMark), file, IniValueBufferSize);
                if (loaded == std::string(1, MissingKeyMark)) {
                    m_missing[i] = true;
                    loaded.clear();
                } else if (loaded.empty()) {
                    // Present but empty: shown as a pair of quotes, which is
                    // read back as empty when it is written.
                    loaded = "\"\"";
                }
                m_loaded[i] = loaded;
                m_new[i] = loaded;
                // An entry of an open section has no default in a template, so the loaded value
                // serves as one and the entry shows as changed only after an edit.
                m_default[i] = open ? loaded : m_cache.value(key, "Default");
            }
        }
    }
    m_loadedTemplate = m_iniFileTemplate;
}

// Removed nodes stay in the vector and are passed over here. The result is -1 when no node has the
// key.
int SettingsModel::findNode(std::string_view Key) const
{
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (!m_nodes[i].Removed && m_nodes[i].Key == Key)
            return int(i);
    return -1;
}

// A new entry counts as changed whatever its value, because the file does not hold it yet.
bool SettingsModel::isChanged(int i) const
{
    return m_newEntry.at(size_t(i)) || m_loaded.at(size_t(i)) != m_new.at(size_t(i));
}

void SettingsModel::setNewValue(int i, std::string Value, bool ClearMissing)
{
    // The missing mark outranks the comparison with the default in nodeImage(), so unless it is
    // cleared the node goes on showing as missing after the edit.
    if (ClearMissing)
        m_missing.at(size_t(i)) = false;
    m_new.at(size_t(i)) = std::move(Value);
}

std::string SettingsModel::nodeText(int id) const
{
    const ParameterNode& n = node(id);
    if (n.folder() || toUpperCp1252(m_iniFileTemplate) == "NIMBUSRECEIVERS")
        return n.Name;
    return n.Name + " = " + displayValue(n.Index);
}

// The image compares with the default, nodeBold() with the file. A value loaded as 5 and set back
// to its default 3 has the default image but is bold until saved.
int SettingsModel::nodeImage(int id) const
{
    const ParameterNode& n = node(id);
    if (n.folder())
        return ImageFolder;
    // Missing is tested first, since a missing key has an empty value that could equal an empty
    // default.
    const size_t i = size_t(n.Index);
    if (m_missing[i])
        return ImageMissing;
    return m_default[i] == m_new[i] ? ImageDefault : ImageChanged;
}

bool SettingsModel::nodeBold(int id) const
{
    const ParameterNode& n = node(id);
    return !n.folder() && isChanged(n.Index);
}

// With the tag "3;,1,12," a level below 3 fails. Level 5 passes with category 12 but not with 2,
// and category 0 switches the category test off.
bool SettingsModel::IsWithinLevelAndCategory(std::string_view Tag, int16_t Level, int16_t Category)
{
    if (CInt(Val(GetField(Tag, 0, ";"))) > Level)
        return false;
    if (Category == 0)
        return true;
    return GetField(Tag, 1, ";").find("," + std::to_string(Category) + ",") != std::string::npos;
}

// One forward pass is enough because a parent's id is lower than its children's, so its result is
// known when they are reached. A node below a hidden parent is hidden as well.
std::vector<int> SettingsModel::visibleNodes(int16_t Level, int16_t Category, bool ChangedFromDefaultOnly) const
{
    std::vector<char> shown(m_nodes.size(), 0);
    for (size_t id = 0; id < m_nodes.size(); ++id) {
        const ParameterNode& n = m_nodes[id];
        if (n.Removed)
            continue;
        // Top nodes are shown here whatever their level, category or image.
        if (n.Parent < 0) {
            shown[id] = 1;
            continue;
        }
        if (!shown[size_t(n.Parent)])
            continue;
        // A node with children skips the level and category test, since its tag only reflects the
        // last block below it. The children are tested on their own.
        const bool holdsSomething = !n.Children.empty();
        if (!holdsSomething && !IsWithinLevelAndCategory(n.Tag, Level, Category))
            continue;
        const int image = nodeImage(int(id));
        if (ChangedFromDefaultOnly && image != ImageChanged && image != ImageFolder)
            continue;
        shown[id] = 1;
    }
    if (ChangedFromDefaultOnly) {
        // One pass from the first node on: a folder left without a shown
        // child goes; a folder whose only child is such a folder stays.
        for (size_t id = 0; id < m_nodes.size(); ++id) {
            if (!shown[id] || !m_nodes[id].folder())
                continue;
            bool child = false;
            for (int c : m_nodes[id].Children)
                child = child || shown[size_t(c)];
            if (!child)
                shown[id] = 0;
        }
    }
    std::vector<int> visible;
    for (size_t id = 0; id < m_nodes.size(); ++id)
        if (shown[id])
            visible.push_back(int(id));
    return visible;
}

std::string SettingsModel::templateValue(std::string_view Section, std::string_view Block, std::string_view Attribute)
{
    m_cache.load(templatePath(Section));
    return m_cache.value(Block, Attribute);
}

// Parameter and folder keys both hold section and block in fields 1 and 2: "K|General|Speed|7"
// gives General and Speed. If that block has no Select, as with an entry of an open section that
// the template does not know by name, the names are taken from the folder above.
SettingsModel::NodeBlock SettingsModel::nodeBlock(int id)
{
    const ParameterNode& n = node(id);
    NodeBlock b{GetField(n.Key, 1, "|"), GetField(n.Key, 2, "|")};
    if (SelectKind(templateValue(b.Section, b.Block, "Select")).empty() && n.Parent >= 0) {
        const std::string& parentKey = node(n.Parent).Key;
        b = {GetField(parentKey, 1, "|"), GetField(parentKey, 2, "|")};
    }
    return b;
}

// A failed write does not stop the others. The parameter is returned as "Section/Name" and stays
// changed, so the next save tries it again.
std::vector<std::string> SettingsModel::save()
{
    std::vector<std::string> failed;
    const std::string file = iniFilePath();
    for (const ParameterNode& n : m_nodes) {
        if (n.Removed || n.folder() || !isChanged(n.Index))
            continue;
        const size_t i = size_t(n.Index);
        // A newly typed password stays plain in m_new until this point. After a successful write
        // m_new and m_loaded both take the hashed text, so the parameter no longer counts as
        // changed.
        const std::string value = masksPasswords(n.Index) ? withHashedPassword(m_new[i]) : m_new[i];
        if (!WritePrivateProfileString(n.Section, n.Name, value, file)) {
            failed.push_back(n.Section + "/" + n.Name);
            continue;
        }
        m_new[i] = value;
        m_loaded[i] = value;
        m_missing[i] = false;
        m_newEntry[i] = false;
    }
    return failed;
}

// Only folders of open sections carry a Section. Ordinary parameters have one too, so for a
// parameter the folder above decides.
bool SettingsModel::isSectionNode(int id) const
{
    const ParameterNode& n = node(id);
    if (n.folder())
        return !n.Section.empty();
    return n.Parent >= 0 && !node(n.Parent).Section.empty();
}

bool SettingsModel::isSectionEntry(int id) const
{
    return isSectionNode(id) && !node(id).folder();
}

// Takes what follows the first "=" of the Select: "SECTION=Name=Text" gives "Name=Text". Without
// "=" the whole Select is returned. The block looked up is the one named like the section.
std::string SettingsModel::sectionPrompt(int id)
{
    const std::string& section = node(id).Section;
    const std::string select = templateValue(section, section, "Select");
    const size_t eq = select.find('=');
    return eq == std::string::npos ? select : select.substr(eq + 1);
}

// From a folder the answer starts with the prompt; from an entry it starts with that entry's own
// text, passwords masked, so that it can serve as a pattern.
std::string SettingsModel::sectionStartAnswer(int id)
{
    const ParameterNode& n = node(id);
    if (n.folder())
        return sectionPrompt(id);
    return n.Name + "=" + displayValue(n.Index);
}

int SettingsModel::addSectionEntry(int id, std::string_view Answer)
{
    const std::string key = GetField(Answer, 0, "=");
    if (key.empty())
        return -1;
    std::string value = GetField(Answer, 1, "=");
    const ParameterNode& n = node(id);
    // A mask left untouched in the answer is exchanged for the stored password of the entry the
    // answer started from, so the mask itself is not stored.
    if (!n.folder())
        value = valueFromDisplay(n.Index, value);
    // Parent, section and tag are copied before addParameter() because that call may move m_nodes
    // and leave n dangling.
    const int parent = n.folder() ? id : n.Parent;
    const std::string section = n.Section;
    const std::string tag = node(parent).Tag;
    const int added = addParameter(parent, section, key, tag);
    const size_t i = size_t(node(added).Index);
    // Default and new value are equal, so the entry has the default image; only the m_newEntry
    // flag makes save() write it.
    m_default[i] = value;
    m_new[i] = value;
    m_newEntry[i] = true;
    return added;
}

// The key is deleted from the file first, and if that fails the tree stays as it was. The node is
// flagged and taken from its parent's children, but keeps its place so that other ids remain
// valid. The id must be that of an entry, whose name is the ini key.
bool SettingsModel::removeSectionEntry(int id)
{
    ParameterNode& n = m_nodes.at(size_t(id));
    if (!DeletePrivateProfileKey(n.Section, n.Name, iniFilePath()))
        return false;
    n.Removed = true;
    if (n.Parent >= 0)
        std::erase(m_nodes[size_t(n.Parent)].Children, id);
    return true;
}

bool SettingsModel::masksPasswords(int i) const
{
    return equalsNoCase(m_iniFileName, "Users") &&
           equalsNoCase(node(m_nodeOfParameter.at(size_t(i))).Section, "Users");
}

// Gives the position of the secret field in a comma-separated value, counted from 0, or one of the
// two special results for a wholly secret value and for none.
int SettingsModel::secretField(int i) const
{
    if (masksPasswords(i))
        return 2;  // name, initials, password, level
    const ParameterNode& n = node(m_nodeOfParameter.at(size_t(i)));
    if (equalsNoCase(n.Section, "VirtualReceivers"))
        return 0;  // password, description
    for (std::string_view key : {"PIN", "POP3Password", "XMLPassword", "AutoLoginPassword"})
        if (equalsNoCase(n.Name, key))
            return WholeValueIsSecret;
    return NoSecret;
}

// Only a filled third field that is not yet a hash is hashed, so saving twice does not hash a
// hash. An empty password stays empty, and a value with fewer than three fields comes back
// unchanged.
std::string SettingsModel::withHashedPassword(std::string_view Value)
{
    std::vector<std::string> fields = splitAll(Value, ',');
    if (fields.size() > 2 && !fields[2].empty() && !IsPasswordHash(fields[2]))
        fields[2] = HashPassword(fields[2]);
    return joinAll(fields, ',');
}

// In the user file "op1,O,abc,5" is shown as "op1,O,********,5". m_new itself keeps the real text.
std::string SettingsModel::displayValue(int i) const
{
    const std::string& value = m_new.at(size_t(i));
    const int secret = secretField(i);
    if (secret == NoSecret)
        return value;
    if (secret == WholeValueIsSecret)
        return passwordMask(value);
    std::vector<std::string> fields = splitAll(value, ',');
    if (fields.size() > size_t(secret))
        fields[size_t(secret)] = passwordMask(fields[size_t(secret)]);
    return joinAll(fields, ',');
}

// Reverses displayValue() after an edit: with "op1,O,abc,5" stored, the text "op1,O,********,7"
// gives "op1,O,abc,7". A field that differs from the mask is taken as the new password, and an
// empty one clears it.
std::string SettingsModel::valueFromDisplay(int i, std::string_view Shown) const
{
    const int secret = secretField(i);
    if (secret == NoSecret)
        return std::string(Shown);
    const std::string& stored = m_new.at(size_t(i));
    if (secret == WholeValueIsSecret)
        return !Shown.empty() && Shown == passwordMask(stored) ? stored : std::string(Shown);
    std::vector<std::string> fields = splitAll(Shown, ',');
    const std::vector<std::string> storedFields = splitAll(stored, ',');
    const size_t f = size_t(secret);
    if (fields.size() > f && storedFields.size() > f && !fields[f].empty() &&
        fields[f] == passwordMask(storedFields[f]))
        fields[f] = storedFields[f];
    return joinAll(fields, ',');
}

// A line is printed when the node or its parent is expanded. The indent is 15 spaces plus 8 per
// level, so a node two folders deep gets 31. The text comes from nodeText(), so passwords are
// masked in print too.
std::vector<ParameterPrintLine> SettingsModel::printLines(const std::vector<int>& Visible,
                                                          const std::function<bool(int)>& Expanded) const
{
    const std::unordered_set<int> shown(Visible.begin(), Visible.end());
    std::vector<ParameterPrintLine> lines;
    for (int id : Visible) {
        const ParameterNode& n = node(id);
        if (!((n.Parent >= 0 && Expanded(n.Parent)) || Expanded(id)))
            continue;
        int depth = 0;
        for (int p = n.Parent; p >= 0; p = node(p).Parent)
            ++depth;
        // Children count only when they are visible, so a folder whose children are all filtered
        // out prints as having none.
        bool children = false;
        for (int c : n.Children)
            children = children || shown.count(c);
        lines.push_back({std::string(size_t(15 + 8 * depth), ' ') + nodeText(id), children});
    }
    return lines;
}

} // namespace orvane
