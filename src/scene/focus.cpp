// The model in focus (appState.focusedModel): its animation's timeline, and the frame of it the
// clock shows. The control panel's timeline and the shell's frame steps read both.
#include "base/state.h"
#include "model/model.h"
#include "scene/scene.h"

AnimationSpan focusedAnimationSpan()
{
    int slot = appState.focusedModel;
    Model* model =
        slot >= 0 && slot < scene.modelCount && size_t(slot) < scene.models.size() ? scene.models[slot] : nullptr;
    return model ? animationSpan(model->animation) : AnimationSpan();
}

int focusedAnimationFrame()
{
    return frameAt(appState.animationTime, focusedAnimationSpan(), PlayMode(appState.playMode));
}
