// The GL's extension flags and the entry points the passes call through, under their GL names.
// Filled once by the capability check (checkGlExtensions, app/extensions.cpp, which defines the
// record); tests and kestrane-shot may cap them afterwards to reach the paths of weaker hardware,
// or put recording functions into the entry points.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

struct GlCaps {
    bool separateSpecularColor = false;
    bool cubeMap = false;
    bool textureEnvCombine = false;
    bool textureEnvDot3 = false;
    bool multitexture = false;
    int maxTextureUnits = 0;
    bool combine4OrCrossbar = false;
    bool registerCombiners = false;
    int maxGeneralCombiners = 0;
    bool depthClamp = false;
    bool textureCompressionS3tc = false;   // DXT1, DXT3, DXT5 pictures go to GL as their blocks
    bool textureCompressionRgtc = false;   // BC5 pictures likewise
    bool vertexBufferObject = false;  // the passes draw from buffer objects, else from client arrays

    PFNGLACTIVETEXTUREARBPROC glActiveTextureARB = nullptr;
    PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB = nullptr;
    PFNGLCOMBINERPARAMETERFVNVPROC glCombinerParameterfvNV = nullptr;
    PFNGLCOMBINERPARAMETERINVPROC glCombinerParameteriNV = nullptr;
    PFNGLCOMBINERINPUTNVPROC glCombinerInputNV = nullptr;
    PFNGLCOMBINEROUTPUTNVPROC glCombinerOutputNV = nullptr;
    PFNGLFINALCOMBINERINPUTNVPROC glFinalCombinerInputNV = nullptr;
    PFNGLGENBUFFERSARBPROC glGenBuffersARB = nullptr;
    PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB = nullptr;
    PFNGLBINDBUFFERARBPROC glBindBufferARB = nullptr;
    PFNGLBUFFERDATAARBPROC glBufferDataARB = nullptr;
    PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB = nullptr;
    PFNGLMAPBUFFERARBPROC glMapBufferARB = nullptr;
    PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB = nullptr;
    // Two-sided stencil, with wrapping steps: the shadow volumes count both faces in one pass. At
    // most one is set, the first the driver has of GL 2.0's, GL_EXT_stencil_two_side's and
    // GL_ATI_separate_stencil's; none: the volumes go out twice, front faces culled, then back faces.
    PFNGLSTENCILOPSEPARATEPROC glStencilOpSeparate = nullptr;
    PFNGLACTIVESTENCILFACEEXTPROC glActiveStencilFaceEXT = nullptr;
    PFNGLSTENCILOPSEPARATEATIPROC glStencilOpSeparateATI = nullptr;
};
extern GlCaps glCaps;
