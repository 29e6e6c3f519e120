// The GL side of a mesh's texture set: uploads what Model::loadTextures found and built, and
// deletes the texture objects when the model is destroyed. Needs a current GL context.
#pragma once

class Model;

// Puts uploadTextureSet and deleteTextureSet into the model's hooks. The viewer's start-up and
// kestrane-shot call it once, after their context is current and before the first model loads.
void installTextureUpload();

// Diffuse and specular images as mipmapped textures (glTexImage2D, then gluBuild2DMipmaps), and
// the normal map built by the last loadTextures call level by level. A mesh that already has a
// texture name keeps it: a second load replaces the texels, not the object.
void uploadTextureSet(Model& model, int m);
void deleteTextureSet(Model& model, int m);

// A load on a worker thread cannot reach GL: while texturesDeferred is set on the loading thread,
// the upload hook keeps each mesh's built normal map instead, and uploadDeferredTextures, on the GL
// thread once the load is done, uploads what was kept. One load runs at a time.
extern thread_local bool texturesDeferred;
void uploadDeferredTextures();
