#pragma once
// The gallery page's model and its HTML (driver/gallery.h says what the page shows).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/gallery.h"

namespace qx {

// A file of the mod folder and what the page knows of it.
struct GalleryFile {
    std::string path;  // relative to the mod folder, '/' separated
    std::string host;
    std::optional<BmpFacts> bmp;      // a .BMP whose header was read
    std::optional<S3mFacts> s3m;      // an .S3M module
    std::optional<std::string> text;  // a list or raw palette the page reads
    std::string maskCells;            // a level's Tiled map: the cells' mask tiles (see maskCells)
    std::string note;                 // what could not be shown of it
};

// The files of one game file (or of one top-level entry no game file is known for).
struct GallerySection {
    std::string title;               // the game file, or the entry's name
    std::vector<std::string> kinds;  // its jobs, from the log ("level image", ...)
    std::vector<GalleryFile> files;
    const GalleryFile* find(const std::string& upperName) const;  // by its name, upper-cased
};

// The start of a page of ours, up to its body: the Content-Security-Policy that lets it load only
// files beside it and its own inline style and script (so it works opened from disk), its title
// (escaped here), the style every page shares and then ownStyle.
std::string pageStart(const std::string& title, const std::string& ownStyle);
// The scale a page shows a picture at: small ones doubled, without smoothing.
int pictureScale(int64_t width, int64_t height);

std::string galleryPage(const std::string& folderName, const std::vector<GallerySection>& sections,
                        const std::vector<LoggedJob>& log);

}  // namespace qx
