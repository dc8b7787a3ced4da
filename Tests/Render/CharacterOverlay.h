// The overlay's three lines drawn the way they were before the overlay kept its glyphs: GLUT's
// Helvetica 18, one glutBitmapCharacter a character, under the view's pixel projection, with the
// lines the view formatted last. The pixel tests compare against it; the render benchmark
// measures it beside the kept glyphs. GLUT must be started.
#pragma once

#include "RzView.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstring>

inline void drawOverlayCharacterByCharacter(const RzView& view) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(viewport[0], viewport[2], viewport[1], viewport[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor3f(0.8f, 0.8f, 0.8f);
    const int rows[3] = {46, 28, 10};
    for (int i = 0; i < 3; ++i) {
        glRasterPos2i(10, rows[i]);
        const char* line = view.overlayLine(i);
        RzView::drawString(GLUT_BITMAP_HELVETICA_18, line, static_cast<int>(std::strlen(line)));
    }
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
