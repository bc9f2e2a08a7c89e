// The web build links SDL_image into the program: there is nothing to load at run time.

#include "engine/backend/render/image_library.h"

const ImageLibrary* ImageLibrary::Get()
{
    static const ImageLibrary library {&IMG_LoadTexture, &IMG_Load, &IMG_SavePNG};
    return &library;
}
