#!/usr/bin/perl
# Writes a YUV4MPEG2 clip (4:2:0) of colour bars with a white box that moves from left to right,
# so that every frame shows where its picture went: crops, borders, flips and letterboxing.
# usage: test_clip.pl WIDTH HEIGHT RATE FRAMES > clip.y4m     (RATE as in the header, e.g. 25:1)
use strict;
use warnings;

my ($w, $h, $rate, $frames) = @ARGV;
die "usage: test_clip.pl WIDTH HEIGHT RATE FRAMES\n" unless defined $frames;
die "width and height must be even\n" if $w % 2 || $h % 2;

# The eight bars (BT.601 studio range): white, yellow, cyan, green, magenta, red, blue and grey
# (not black, so that the black borders and bands the filter adds stand out).
my @bars = ([235, 128, 128], [210, 16, 146], [170, 166, 16], [145, 54, 34],
            [106, 202, 222], [81, 90, 240], [41, 240, 110], [128, 128, 128]);

# One row of each plane at full (luma) or half (chroma) width.
sub bar_row {
    my ($width, $plane) = @_;
    my $row = '';
    for my $x (0 .. $width - 1) { $row .= chr($bars[int($x * 8 / $width)][$plane]) }
    return $row;
}
my @rows = (bar_row($w, 0), bar_row($w / 2, 1), bar_row($w / 2, 2));
my $box = int($h / 4) & ~1;  # the box's side, even so that chroma lines up

binmode STDOUT;
print "YUV4MPEG2 W$w H$h F$rate Ip A1:1 C420jpeg\n";
for my $f (0 .. $frames - 1) {
    my $bx = $frames > 1 ? int($f * ($w - $box) / ($frames - 1)) & ~1 : 0;
    my $by = int(($h - $box) / 2) & ~1;
    my $frame = "FRAME\n";
    for my $p (0 .. 2) {
        my ($pw, $ph, $scale) = $p == 0 ? ($w, $h, 1) : ($w / 2, $h / 2, 2);
        my $fill = chr($p == 0 ? 235 : 128);
        for my $y (0 .. $ph - 1) {
            my $row = $rows[$p];
            if ($y * $scale >= $by && $y * $scale < $by + $box) {
                substr($row, $bx / $scale, $box / $scale) = $fill x ($box / $scale);
            }
            $frame .= $row;
        }
    }
    print $frame;
}
