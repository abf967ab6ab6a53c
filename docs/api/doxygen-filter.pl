#!/usr/bin/perl
# Doxygen's input filter for the public headers, which keep the plain
# comment style of the code: a comment on the lines above a declaration
# documents it, one after a member or value on its line documents that
# member, and the comment atop a header documents the file (and the class
# named like the file, when that class has no comment of its own).
use strict;
use warnings;

my $path = shift @ARGV;
open(my $in, '<', $path) or die "$path: $!";
my @lines = <$in>;
close $in;
(my $base = $path) =~ s{.*/}{};
$base =~ s{\.h$}{};

# The comment atop the file: the lines before the first line that is not a comment.
my $top = 0;
$top++ while $top < @lines && $lines[$top] =~ m{^\s*//};
my @head = map { my $l = $_; $l =~ s{^\s*// ?}{}; $l } @lines[0 .. $top - 1];

my @out;
for (my $i = 0; $i < @lines; $i++) {
  my $line = $lines[$i];
  if ($i < $top) {
    $line =~ s{^(\s*)//}{$1///};
    $line = "/// \@file\n$line" if $i == 0;
  } elsif ($line =~ m{^(\s*)//(?!/)(.*)$}) {
    $line = "$1///$2\n";
  } elsif ($line =~ m{^(\s*[^/\s].*?[;,])(\s*)//(?!/)\s?(.*)$}) {
    $line = "$1$2///< $3\n";
  } elsif ($line =~ m{^(\s*(?:class|struct)\s+(?:\w+_API\s+)?\Q$base\E\b(?!\s*;))}
           && $i > 0 && $lines[$i - 1] !~ m{^\s*//} && @head) {
    push @out, map { "/// $_" } @head;
  }
  push @out, $line;
}
print @out;
