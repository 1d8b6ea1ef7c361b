#pragma once
// What the settings editor edits, without its window: the settings files of
// Settings/, the parameter tree of one file built from its templates, the
// loaded, current and default value of every parameter, the filters, saving
// key by key and the open-ended sections whose keys the operator adds and
// removes.
//
// The tree holds folders (from the templates' Path attribute) and parameter
// nodes. Node keys: a parameter is "K|<section>|<key>|<index>", a folder
// "K_<path>|<group>" where the group is "<section>|<block>" for the folders
// of an open-ended (SECTION) block and empty otherwise. A node's tag is
// "<level>;,<categories>," and decides whether the level and category
// filters show it.
//
// A value counts as changed when it differs from the loaded one in any
// character (letter case included: passwords and Linux paths differ by case).
// Saving writes only the changed values, each as one key, so comments, key
// order and keys no template describes stay as they are; a write that fails
// keeps its value unsaved. A key added to an open-ended section is marked new
// and is written by the next save whatever its value.
//
// Secrets are never shown in the clear: the password field of a Users.INI
// [Users] entry, the password of a virtual receiver account (its text before
// the first ","), and the whole value of the PIN, POP3Password, XMLPassword
// and AutoLoginPassword keys are masked (a hashed user password shows as
// set), also in the text being edited and in print; the masked text typed
// back keeps the stored secret. A user password is written as a salted hash,
// like the server's login expects; the other secrets are sent to a modem or
// a peer as they are, so they are stored as typed.
#include "editors/core/SettingsTemplates.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Images of the tree.
enum ParameterImage : int {
    ImageDefault = 1,  // the value equals the default
    ImageChanged = 2,  // the value differs from the default
    ImageFolder = 3,
    ImageMissing = 4,  // the key was not in the file
};

struct ParameterNode {
    std::string Key;
    std::string Name;  // a parameter's INI key, a folder's path segment
    std::string Tag;
    std::string Section;  // parameters and SECTION folders: the INI section
    std::string Block;    // SECTION folders: the block; parameters: the INI key
    int Parent = -1;
    std::vector<int> Children;
    int Index = -1;  // parameter index; -1 for folders
    bool Removed = false;
    bool folder() const { return Index < 0; }
};

struct ParameterPrintLine {
    std::string Text;
    bool Bold = false;
};

class SettingsModel {
public:
    // Opening the window: the template language, the settings files, the
    // categories and the field format text.
    void open();
    const std::string& templateLanguage() const { return m_language; }
    // The settings files "Settings/*.ini" without extension, in listing order.
    const std::vector<std::string>& iniFiles() const { return m_iniFiles; }
    const std::vector<SettingCategory>& categories() const { return m_categories; }
    const std::string& fieldFormatText() const { return m_fieldFormat; }

    // Template prefix of a settings file: "Port" for port files.
    static std::string TemplatePrefixOf(std::string_view IniFileName);
    // Whether choosing this file must load it: a file with another template,
    // and any port file (they share one).
    bool choosingLoads(std::string_view IniFileName) const;
    // Loads a settings file with its templates.
    void loadFile(const std::string& IniFileName);
    const std::string& iniFileName() const { return m_iniFileName; }
    const std::string& iniFileTemplate() const { return m_iniFileTemplate; }
    // DataPath + "Settings/" + name + ".ini"
    std::string iniFilePath() const;

    // Nodes in creation order; removed ones stay as vacant entries.
    const std::vector<ParameterNode>& nodes() const { return m_nodes; }
    const ParameterNode& node(int id) const { return m_nodes.at(size_t(id)); }
    int findNode(std::string_view Key) const;
    std::string nodeText(int id) const;
    int nodeImage(int id) const;
    bool nodeBold(int id) const;

    static bool IsWithinLevelAndCategory(std::string_view Tag, int16_t Level, int16_t Category);
    // The nodes the visible tree shows, in creation order: every top-level
    // node; below it folders that hold something and parameters that pass
    // level and category, with ChangedFromDefaultOnly only parameters whose
    // value differs from their default (and then no empty folders).
    std::vector<int> visibleNodes(int16_t Level, int16_t Category, bool ChangedFromDefaultOnly) const;

    int parameterCount() const { return int(m_loaded.size()); }
    const std::string& loadedValue(int i) const { return m_loaded.at(size_t(i)); }
    const std::string& newValue(int i) const { return m_new.at(size_t(i)); }
    const std::string& defaultValue(int i) const { return m_default.at(size_t(i)); }
    bool keyMissing(int i) const { return m_missing.at(size_t(i)); }
    bool isNewEntry(int i) const { return m_newEntry.at(size_t(i)); }
    bool isChanged(int i) const;
    // A value typed, chosen or reset; ClearMissing marks the key as present
    // (an operator's edit, not the filling of an editor).
    void setNewValue(int i, std::string Value, bool ClearMissing);

    // The template block that describes a node: the section and key of its
    // node key; when that block names no editor kind, the parent's (so the
    // entries of an open-ended section take their folder's block).
    struct NodeBlock {
        std::string Section;
        std::string Block;
    };
    NodeBlock nodeBlock(int id);
    // An attribute of a block of the template file of a section.
    std::string templateValue(std::string_view Section, std::string_view Block, std::string_view Attribute);

    // Writes every changed value; returns the "section/key" of each value
    // that could not be written (it stays changed).
    std::vector<std::string> save();

    // Open-ended sections. A node of one: its folder or one of its entries.
    bool isSectionNode(int id) const;
    bool isSectionEntry(int id) const;
    std::string sectionPrompt(int id);
    // The starting answer the add question offers.
    std::string sectionStartAnswer(int id);
    // Adds the entry "key=value" of the answer; -1 when the key is empty.
    int addSectionEntry(int id, std::string_view Answer);
    // Deletes the entry's key from the file at once; false when the file
    // could not be written (the entry stays).
    bool removeSectionEntry(int id);

    // Values as the window shows them (secrets masked) and back.
    std::string displayValue(int i) const;
    std::string valueFromDisplay(int i, std::string_view Shown) const;

    // The lines of a print of the visible tree: a node is printed when its
    // parent is expanded or it is expanded itself; 15 blanks and 8 more per
    // ancestor before its text; nodes with children bold.
    std::vector<ParameterPrintLine> printLines(const std::vector<int>& Visible,
                                               const std::function<bool(int)>& Expanded) const;

private:
    std::string templatePath(std::string_view Section) const;
    int addNode(ParameterNode node);
    int addParameter(int parent, const std::string& section, const std::string& key, const std::string& tag);
    bool masksPasswords(int i) const;
    // The comma-separated field of the value that is a secret, or one of:
    static constexpr int NoSecret = -1, WholeValueIsSecret = -2;
    int secretField(int i) const;
    // The user entry with its password field as a hash (a hash stays).
    static std::string withHashedPassword(std::string_view Value);

    std::string m_language;
    std::vector<std::string> m_iniFiles;
    std::vector<SettingCategory> m_categories;
    std::string m_fieldFormat;

    std::string m_iniFileName;
    std::string m_iniFileTemplate;
    std::string m_loadedTemplate;
    TemplateCache m_cache;

    std::vector<ParameterNode> m_nodes;
    std::vector<std::string> m_loaded, m_new, m_default;
    std::vector<bool> m_missing, m_newEntry;
    std::vector<int> m_nodeOfParameter;
};

// The Windows-1252 character that stands for "no such key" when a key is read.
constexpr char MissingKeyMark = '\xA6';

} // namespace orvane
