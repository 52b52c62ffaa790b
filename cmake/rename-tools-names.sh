#!/bin/sh
# One naming for the whole tree (docs/style.md): the tools and their tests
# wrote constants as kName; here they become Name, as the rest of the tree
# writes them.  Each line of the list is old new; a name that would meet
# another already in use gets a longer one.  Run once from anywhere in the
# checkout; running it again changes nothing.
set -eu
cd "$(dirname "$0")/.."

names='
kArt ArtFolder
kAssets AssetsProgram
kBayer Bayer
kBlockHeight BlockHeight
kBlockWidth BlockWidth
kCellWidth CellWidth
kCount slotCount
kDrawnWidth DrawnWidth
kExe ExePath
kFarFromOwn FarFromOwn
kForbidden Forbidden
kFrame KeptFrame
kGroups Groups
kHeight Height
kHelp Help
kHex Hex
kHostile HostileCases
kJpegKinds JpegKinds
kLongRun LongRun
kMaxPaths MaxPaths
kMaxRun MaxRun
kMeansRounds MeansRounds
kPairCount PairCount
kPaletteBytes PaletteBytes
kPaletteEntries PaletteEntries
kPaletteFromEnd PaletteFromEnd
kPeakKilobytes PeakKilobytes
kPictureFromEnd PictureFromEnd
kPictureHeight PictureHeight
kPictureMaxIndex PictureMaxIndex
kPictureMinIndex PictureMinIndex
kPictureSize PictureSize
kPictureWidth PictureWidth
kPixelAspect PixelAspect
kPixelStarts PixelStarts
kPngSignature PngSignature
kRunStarts RunStarts
kScale Scale
kShippedSpritePng ShippedSpritePng
kShippedSpritePngSize ShippedSpritePngSize
kShortRun ShortRun
kSize Size
kSmallest Smallest
kSpriteBytes SpriteBytes
kSpriteFromEnd SpriteFromEnd
kSpriteHeight SpriteHeight
kSpriteMaxIndex SpriteMaxIndex
kSpriteMinIndex SpriteMinIndex
kSpriteWeight SpriteWeight
kSpriteWidth SpriteWidth
kStreamBytes StreamBytes
kSwapTargets SwapTargets
kSwapTries SwapTries
kTrailer TrailerPath
kTrailerBytes TrailerBytes
kTransparentIndex TransparentIndex
kUsage Usage
kWidth Width
'

# probe.c names its GIF's size and its zlib buffer: said so, where a bare
# Width would read like the GIF library's own field.
probe='
kWidth GifWidth
kHeight GifHeight
kSize ZlibBytes
'

script() {
    echo "$1" | while read -r old new; do
        [ -n "$old" ] && printf 's/\\<%s\\>/%s/g\n' "$old" "$new"
    done
}

files=$(git ls-files -- 'tools/*.cpp' 'tools/*.h' 'tests/tools/*.cpp' 'tests/tools/*.h' tools/CMakeLists.txt)
# shellcheck disable=SC2086
sed -i -e "$(script "$names")" $files
sed -i -e "$(script "$probe")" tests/cross/probe/probe.c
