// The file and colour choosers: the Qt open-file and colour dialogs behind two function pointers,
// the filter lists of the file commands, the 1023-character path limit, the colour conversion and
// the sixteen custom colours kept for the run.
// Uses: appState (escapeGuard), resolvePath, the debug log, QFileDialog, QColorDialog.
//
// [SECTION] filter lists
// [SECTION] dialogs
// [SECTION] choosers
#include "panel/panel.h"

#include "base/files.h"
#include "base/log.h"
#include "base/state.h"
#include "model/formats.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QStringList>

#include <cmath>
#include <deque>
#include <string>

// [SECTION] filter lists

namespace {

// The model and animation lists come from the table of formats: all of one kind together first,
// then each format alone, then every file.
std::vector<FileFilter> formatFilters(const char* kind, bool meshes)
{
    static std::deque<std::string> texts;  // the filters point into these; a deque keeps them in place
    std::string names, patterns;
    std::vector<FileFilter> filters(1);
    for (const ModelFormat& format : modelFormats()) {
        if (!(meshes ? format.readMesh != nullptr : format.readAnim != nullptr)) continue;
        std::string pattern = std::string("*") + format.extension;
        names += (names.empty() ? "" : ", ") + pattern;
        patterns += (patterns.empty() ? "" : ";") + pattern;
        const std::string& description = texts.emplace_back(std::string(format.chooserText) + " (" + pattern + ")");
        filters.push_back({description.c_str(), texts.emplace_back(pattern).c_str()});
    }
    filters[0].description = texts.emplace_back(std::string(kind) + " (" + names + ")").c_str();
    filters[0].patterns = texts.emplace_back(patterns).c_str();
    filters.push_back({"*.*", "*.*"});
    return filters;
}

} // namespace

const std::vector<FileFilter> meshFilters = formatFilters("Models", true);
const std::vector<FileFilter> textureFilters = {
    {"Textures (*.tga *.png *.jpg *.jpeg *.bmp *.dds)", "*.tga;*.png;*.jpg;*.jpeg;*.bmp;*.dds"}, {"*.*", "*.*"}};
const std::vector<FileFilter> animationFilters = formatFilters("Animations", false);

namespace {

// "*.MD5mesh" as "*.[mM][dD]5[mM][eE][sS][hH]": the data comes from a file system that ignores
// case, so "imp.md5mesh" must show under the same filter. "*.*" means every file there, names
// without a dot included.
QString anyCasePattern(const QString& pattern)
{
    if (pattern == QLatin1String("*.*"))
        return QStringLiteral("*");
    QString result;
    for (QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper())
            result += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            result += c;
    }
    return result;
}

} // namespace

QString qtFilterList(const std::vector<FileFilter>& filters)
{
    QStringList entries;
    for (const FileFilter& filter : filters) {
        QStringList patterns;
        for (const QString& pattern : QString::fromUtf8(filter.patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << anyCasePattern(pattern.trimmed());
        entries << QString::fromUtf8(filter.description) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

// [SECTION] dialogs

bool qtFileDialog(QWidget* owner, const QString& startLocation, const QString& filter, QString& chosen)
{
    // The pattern lists are for matching only; the user sees the descriptions.
    chosen = QFileDialog::getOpenFileName(owner, QString(), startLocation, filter, nullptr,
                                          QFileDialog::HideNameFilterDetails);
    return !chosen.isEmpty();
}

bool qtColourDialog(QRgb initial, QRgb customColours[16], QRgb& chosen)
{
    for (int i = 0; i < 16; ++i)
        QColorDialog::setCustomColor(i, QColor::fromRgb(customColours[i]));
    QColor colour = QColorDialog::getColor(QColor::fromRgb(initial));
    for (int i = 0; i < 16; ++i)
        customColours[i] = QColorDialog::customColor(i).rgb();
    if (!colour.isValid())
        return false;
    chosen = colour.rgb();
    return true;
}

FileDialogFunction fileDialog = qtFileDialog;
ColourDialogFunction colourDialog = qtColourDialog;
ChooserMemory chooserMemory;

// [SECTION] choosers

namespace {
constexpr int pathCapacity = 1024;                 // result buffer, the terminating zero included
constexpr float byteToUnit = 0.003921568859368563f;  // 1/255 in single precision

int toByte(float component)
{
    // trunc(component x 255), kept inside a byte for components outside 0 ... 1.
    float scaled = std::trunc(component * 255.0f);
    if (!(scaled >= 0))
        return 0;
    return scaled > 255 ? 255 : int(scaled);
}
} // namespace

std::optional<std::string> chooseFile(QWidget* owner, const char* startLocation,
                                      const std::vector<FileFilter>& filters)
{
    // Base paths come from scene files written on Windows: "\" separators, any case.
    QString start = startLocation && *startLocation ? QString::fromStdString(resolvePath(startLocation)) : QString();
    QString chosen;
    appState.escapeGuard = true;
    if (!fileDialog(owner, start, qtFilterList(filters), chosen) || chosen.isEmpty())
        return std::nullopt;
    std::string path = chosen.toStdString();
    if (path.size() >= size_t(pathCapacity)) {
        // A longer name would not fit the result: the choice fails rather than open a cut path.
        logText("File chooser: the chosen path is longer than 1023 characters and is not used\n");
        return std::nullopt;
    }
    return path;
}

void chooseColour(float colour[3])
{
    QRgb initial = qRgb(toByte(colour[0]), toByte(colour[1]), toByte(colour[2]));
    QRgb chosen = initial;
    if (colourDialog(initial, chooserMemory.customColours, chosen)) {
        colour[0] = float(qRed(chosen)) * byteToUnit;
        colour[1] = float(qGreen(chosen)) * byteToUnit;
        colour[2] = float(qBlue(chosen)) * byteToUnit;
    }
    appState.escapeGuard = true;
}
