// A failure told in the page's own words, with the native side's text (an
// exit code as it writes it, a tool's message in its own language) beneath
// it as the detail, as it came.
export function Failure({ lead, detail, testId }: { lead: string; detail: string; testId?: string }) {
  return (
    <div class="failure" role="alert" data-testid={testId}>
      <p class="error-text small">{lead}</p>
      <p class="failure-detail small">{detail}</p>
    </div>
  );
}
