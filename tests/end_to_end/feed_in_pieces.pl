#!/usr/bin/perl
# Copies standard input to standard output in pieces of random sizes, pausing after some of
# them, as a pipe from another program delivers its input: in bursts, with gaps between. The
# seed makes a run repeat itself.
#
#   feed_in_pieces.pl SEED MAX_PIECE MAX_PAUSE_MICROSECONDS
use strict;
use warnings;

my ($seed, $max_piece, $max_pause) = @ARGV;
srand($seed);
binmode STDIN;
binmode STDOUT;
$| = 1;
my $data = do { local $/; <STDIN> } // '';
for (my $at = 0; $at < length $data;) {
    my $piece = substr($data, $at, 1 + int(rand($max_piece)));
    $at += length $piece;
    print $piece or exit 0;  # the reader went away
    select(undef, undef, undef, rand($max_pause) / 1e6) if rand() < 1 / 8;
}
