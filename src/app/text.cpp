// The text overlay: 96 display lists of bitmap glyphs (codes 32 to 127) rendered from a bold sans
// font through Qt, text drawn at cells of 0.07 normalised viewport units, and the status line with
// the hints or the help screen of the keys.
//
//   [SECTION] font      createBitmapFont, deleteBitmapFont
//   [SECTION] text      drawText
//   [SECTION] overlay   statusLineText, drawTextOverlay
#include "app/shell.h"
#include "base/state.h"
#include "model/model.h"
#include "scene/scene.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <vector>

// [SECTION] font

// One glyph as a 1-bit bitmap, rows bottom first, each row padded to whole bytes.
static void compileGlyph(const QFont& font, const QFontMetrics& metrics, int code, std::vector<GLubyte>& bits)
{
    QChar ch(code);
    int advance = metrics.horizontalAdvance(ch);
    int left = metrics.leftBearing(ch) < 0 ? -metrics.leftBearing(ch) : 0;  // room for an overhang
    int width = advance + left + 2;
    int height = metrics.height();
    if (width < 1) width = 1;
    if (height < 1) height = 1;

    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(0);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPoint(left, metrics.ascent()), QString(ch));
    painter.end();

    int rowBytes = (width + 7) / 8;
    bits.assign(size_t(rowBytes) * height, 0);
    for (int y = 0; y < height; ++y) {
        const uchar* line = image.constScanLine(height - 1 - y);
        for (int x = 0; x < width; ++x)
            if (line[x] >= 128) bits[size_t(y) * rowBytes + x / 8] |= GLubyte(0x80 >> (x % 8));
    }
    // The glyph origin is the pen position on the baseline, as window-system bitmap fonts place it.
    glBitmap(width, height, float(left), float(metrics.descent()), float(advance), 0, bits.data());
}

GLuint createBitmapFont(const char* faceName, int height)
{
    GLuint base = glGenLists(96);
    if (base == 0 || !faceName || !QGuiApplication::instance()) return 0;

    QFont font(QString::fromLatin1(faceName));
    font.setPixelSize(height > 0 ? height : 16);
    font.setWeight(QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    font.setStyleStrategy(QFont::NoAntialias);
    QFontMetrics metrics(font);

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<GLubyte> bits;
    for (int k = 0; k < 96; ++k) {
        glNewList(base + k, GL_COMPILE);
        compileGlyph(font, metrics, 32 + k, bits);
        glEndList();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return base;
}

void deleteBitmapFont(GLuint listBase)
{
    if (listBase) glDeleteLists(listBase, 96);
}

// [SECTION] text

void drawText(GLuint listBase, const char* text, int column, int row)
{
    if (listBase == 0 || !text) return;
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-1, -1, 0);
    glScalef(0.07f, 0.07f, 0.07f);

    glRasterPos2i(column, row);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glPushAttrib(GL_LIST_BIT);
    glListBase(listBase - 32);
    glCallLists(GLsizei(std::strlen(text)), GL_UNSIGNED_BYTE, text);
    glPopAttrib();

    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// [SECTION] overlay

static const char* const helpLines[21] = {
    "Left mouse button  - move lightsource in (x,y)-plane",
    "Middle mouse button - move lightsource in (x,z)-plane",
    "Right mouse button - set camera inclination",
    "CTRL + Left mouse button  - move model in (x,y)-plane",
    "CTRL + Middle mouse button - move model in (x,z)-plane",
    "CTRL + Right mouse button - set model rotation",
    "(Shift) W, S, A, D  - (quickly) move the camera",
    "(Shift) CTRL + W, S, A, D  - (quickly) pan the camera",
    "F2 - cycle shadow modes",
    "F3 - load model into model_in_focus",
    "F4 - load anim for model_in_focus",
    "PageDown/PageUp - focus on next/previous model",
    "Shift-PageDown/PageUp - select next/previous lightsource",
    "(Shift) X, C - (quickly) control animation speed",
    "V - pause/play animation",
    "R - cycle stereoview (none, parallel view, crossed view)",
    "Q - cycle through rendermodes for mesh- and UV-analyzation (see readme.txt)",
    "T - toggle skeleton and bone space vectors",
    "E - toggle specular",
    "Space - toggle animated camera (if there is one)",
    "F1 - toggle Help",
};

const char* statusLineText()
{
    static char line[1200];  // formatted in place every frame: the overlay must not allocate
    int slot = appState.focusedModel;
    const char* name = " no models loaded";
    if (scene.modelCount > 0 && slot >= 0 && slot < scene.modelCount && size_t(slot) < scene.models.size() &&
        scene.models[slot])
        name = scene.models[slot]->fileName.empty() ? "(null)" : scene.models[slot]->fileName.c_str();
    std::snprintf(line, sizeof line, "current model in focus (PgUp/Dwn): %i %s", slot, name);
    return line;
}

void drawTextOverlay()
{
    drawText(appState.fontBase, statusLineText(), 0, 1);
    if (renderOptions.showHelp) {
        for (int i = 0; i < 21; ++i) drawText(appState.fontBase, helpLines[i], 0, 24 - i);
    } else {
        glColor4f(1, 1, 1, 1);
        drawText(appState.fontBase, "press F1 for a list of Keys", 0, 3);
        drawText(appState.fontBase, "Left mouse button to move light, right mouse button to move camera", 0, 2);
    }
}
